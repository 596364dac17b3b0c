#pragma once
// The system's file dialogs: save a file under a suggested name (with the
// overwrite confirmation) and select a folder, both over the window of the
// given label when it exists.
//   Linux: GtkFileChooserNative (the desktop portal where one runs), shown on
//          the main loop: GTK is not thread-safe, so there is no dialog
//          thread; the caller is answered from the main loop.
//   sim:   scripted answers (see dialogs_sim.hpp).
#include <functional>
#include <optional>
#include <string>

namespace tovix::platform {

// The chosen path, or nullopt when the user cancelled or the dialog failed.
using DialogAnswer = std::function<void(std::optional<std::string>)>;

struct SaveDialog {
  std::string suggested_name;
  std::string owner;  // window label
};

struct FolderDialog {
  std::string title;
  std::string owner;  // window label
  std::string start;  // the folder it opens in; empty: the toolkit's choice
};

// Both may be called on any thread; `done` runs exactly once, on the main
// thread (Linux) or on the caller's thread (sim).
void save_file_dialog(SaveDialog dialog, DialogAnswer done);
void pick_folder_dialog(FolderDialog dialog, DialogAnswer done);

}  // namespace tovix::platform
