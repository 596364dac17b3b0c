#pragma once
// The apps and windows the screen tools see: top-level windows that count as
// app windows, each with its program's names, the texts of screen_apps and
// screen_windows, and the choice of a window from an `app` argument.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "platform/screen.hpp"

namespace tovix::screen {

struct AppWindow {
  std::string name;  // the app name shown to the assistant
  std::string exe;
  std::string title;
  std::uint64_t handle = 0;
  platform::ScreenFrame frame;
  std::uint32_t pid = 0;
  bool minimised = false;
  bool cloaked = false;
  bool foreground = false;
};

// Names by process. An entry is keyed by the process id and its start time,
// so a process id that the system hands to another program later does not
// keep the first program's names. Entries are never removed.
class ProcessCache {
 public:
  ProcessCache() = default;
  // A moved cache takes the entries; it is moved only before the screen thread uses it.
  ProcessCache(ProcessCache&& other) noexcept : entries_(std::move(other.entries_)) {}
  platform::ProcessNames names(platform::ScreenBackend& backend, std::uint32_t pid, std::uint64_t window);

 private:
  std::mutex mu_;
  std::map<std::pair<std::uint32_t, std::uint64_t>, platform::ProcessNames> entries_;
};

// The app windows, topmost first.
std::vector<AppWindow> list_app_windows(platform::ScreenBackend& backend, ProcessCache& cache);

// Every window of the app the text names (a process id, else an exact app or
// exe name, else a part of a name or title), or the failure text.
Result<std::vector<AppWindow>> resolve_app(std::string_view app, const std::vector<AppWindow>& windows);
// The window with that number, else the first that is neither minimised nor
// on another desktop, else the first.
Result<AppWindow> pick_window(const std::vector<AppWindow>& windows, std::optional<std::int64_t> number);

// The refusal text for a password manager's window, else nothing.
std::optional<std::string> password_manager_check(std::string_view exe, std::string_view app_name,
                                                  std::string_view title);
bool is_browser(std::string_view exe);

std::string screen_apps_text(const std::vector<AppWindow>& windows);
// `app_name` given: the windows of that app; else every window.
std::string screen_windows_text(const std::vector<AppWindow>& windows, std::optional<std::string_view> app_name);

// A title for a list line: white space collapsed, at most `n` characters,
// "无标题" when nothing is left.
std::string title_for_line(std::string_view title, std::size_t n);

}  // namespace tovix::screen
