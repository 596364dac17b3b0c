// The simulated file dialogs: scripted answers, every dialog recorded.
#include <deque>
#include <mutex>

#include "platform/dialogs_sim.hpp"

namespace tovix::platform {

namespace {

struct Script {
  std::mutex mu;
  std::deque<std::optional<std::string>> answers;
  std::vector<sim::ShownDialog> shown;
};

Script& script() {
  static Script s;
  return s;
}

std::optional<std::string> show(sim::ShownDialog dialog) {
  auto& s = script();
  std::lock_guard lk(s.mu);
  s.shown.push_back(std::move(dialog));
  if (s.answers.empty()) return std::nullopt;
  auto answer = std::move(s.answers.front());
  s.answers.pop_front();
  return answer;
}

}  // namespace

void save_file_dialog(SaveDialog dialog, DialogAnswer done) {
  done(show({"save", std::move(dialog.suggested_name), std::move(dialog.owner)}));
}

void pick_folder_dialog(FolderDialog dialog, DialogAnswer done) {
  done(show({"folder", std::move(dialog.title), std::move(dialog.owner), std::move(dialog.start)}));
}

namespace sim {

void script_dialog_answer(std::optional<std::string> answer) {
  std::lock_guard lk(script().mu);
  script().answers.push_back(std::move(answer));
}

std::vector<ShownDialog> shown_dialogs() {
  std::lock_guard lk(script().mu);
  return script().shown;
}

void reset_dialogs() {
  std::lock_guard lk(script().mu);
  script().answers.clear();
  script().shown.clear();
}

}  // namespace sim

}  // namespace tovix::platform
