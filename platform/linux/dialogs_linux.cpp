// The file dialogs on GTK: GtkFileChooserNative, which goes through the
// desktop portal where one runs. Dialogs are made and shown on the GTK thread
// (GTK is not thread-safe, so there is no dialog thread of its own) and answer
// from its "response" signal; the owner is the toplevel named by its label.
#include <gtk/gtk.h>

#include <memory>

#include "gtk_main_queue.hpp"
#include "platform/dialogs.hpp"

namespace tovix::platform {

namespace {

GtkWindow* toplevel_named(const std::string& label) {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* it = all; it; it = it->next) {
    auto* w = GTK_WIDGET(it->data);
    if (label == gtk_widget_get_name(w)) found = GTK_WINDOW(w);
  }
  g_list_free(all);
  return found;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<DialogAnswer> done(static_cast<DialogAnswer*>(data));
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = name;
      g_free(name);
    }
  }
  gtk_native_dialog_destroy(dialog);
  g_object_unref(dialog);
  (*done)(std::move(path));
}

void show(const std::string& title, const std::string& owner, GtkFileChooserAction action, const char* accept,
          const std::string& suggested, const std::string& start, DialogAnswer done) {
  gtk::main_queue().post([=, done = std::move(done)]() mutable {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(),
                                                               toplevel_named(owner), action, accept, "取消(_C)");
    if (!dialog) {
      done(std::nullopt);
      return;
    }
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      gtk_file_chooser_set_current_name(chooser, suggested.c_str());
    }
    // A fresh profile would open on "Recent", where a folder cannot be chosen.
    if (!start.empty()) gtk_file_chooser_set_current_folder(chooser, start.c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), new DialogAnswer(std::move(done)));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
}

}  // namespace

void save_file_dialog(SaveDialog dialog, DialogAnswer done) {
  show("", dialog.owner, GTK_FILE_CHOOSER_ACTION_SAVE, "保存(_S)", dialog.suggested_name, "", std::move(done));
}

void pick_folder_dialog(FolderDialog dialog, DialogAnswer done) {
  show(dialog.title, dialog.owner, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "选择(_S)", "", dialog.start,
       std::move(done));
}

}  // namespace tovix::platform
