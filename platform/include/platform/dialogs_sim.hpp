#pragma once
// Controls of the simulated file dialogs, for tests: each dialog takes the
// next scripted answer (nullopt is a cancel; none scripted is a cancel too)
// and is recorded.
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.hpp"

namespace tovix::platform::sim {

void script_dialog_answer(std::optional<std::string> answer);
struct ShownDialog {
  std::string kind;  // "save" or "folder"
  std::string text;  // the suggested name or the title
  std::string owner;
  std::string start;  // the folder a folder dialog opens in
};
std::vector<ShownDialog> shown_dialogs();
void reset_dialogs();

}  // namespace tovix::platform::sim
