/*
 * Lists the desktop's application windows, finds the ones a caller means and formats them as text.
 * list_app_windows filters the backend's raw list and gets program names through ProcessCache,
 * whose entries are guarded by a mutex. The resulting vector feeds the rest: resolve_app narrows
 * it to one app, pick_window takes a single window, and the two text functions group it by
 * process. The backend's order is kept throughout, so "first window" means first in that list.
 */
#include "screen/windows.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "core/ascii.hpp"
#include "link/text.hpp"

namespace tovix::screen {

namespace {

using platform::desktop_screen_tables;

bool in_list(const std::vector<std::string_view>& list, std::string_view s) {
  return std::ranges::find(list, s) != list.end();
}

// Lower-case for ASCII letters; other characters stay as they are.
std::string lower(std::string_view s) { return ascii::lowered(s); }

// Strips repeatedly, so "a.exe.exe" becomes "a". The match is case-sensitive, which is why
// resolve_app lowers the text first.
std::string strip_exe(std::string s) {
  while (s.size() >= 4 && s.ends_with(".exe")) s.resize(s.size() - 4);
  return s;
}

// The windows grouped by process, in the order of their first windows.
std::vector<std::vector<const AppWindow*>> group_by_pid(const std::vector<AppWindow>& windows) {
  std::vector<std::vector<const AppWindow*>> groups;
  std::map<std::uint32_t, std::size_t> index;
  for (auto& w : windows) {
    // groups.size() is the position the new group will take, so it must be read before
    // emplace_back. Pids 7, 9, 7 give two groups: the first and third windows, then the second.
    auto [it, added] = index.try_emplace(w.pid, groups.size());
    if (added) groups.emplace_back();
    // The groups hold pointers into the caller's vector, which has to outlive them and stay
    // unchanged.
    groups[it->second].push_back(&w);
  }
  return groups;
}

}  // namespace

// The key pairs the pid with the process start time, so a reused pid doesn't get the names of the
// process that had it before. Pid 0 identifies no process and bypasses the cache; a process
// without a readable start time yields empty names.
platform::ProcessNames ProcessCache::names(platform::ScreenBackend& backend, std::uint32_t pid, std::uint64_t window) {
  if (pid == 0) return backend.process_names(0, window);
  auto start = backend.process_start(pid);
  if (!start) return {};
  std::pair key{pid, *start};
  {
    // The lock is released before the backend is asked. Two threads may therefore look up the same
    // process at once; try_emplace below keeps whichever entry came first, and both return it.
    std::lock_guard lk(mu_);
    if (auto it = entries_.find(key); it != entries_.end()) return it->second;
  }
  auto names = backend.process_names(pid, window);
  std::string_view app = names.app_name;
  if (app.ends_with(".exe") || app.ends_with(".EXE")) app.remove_suffix(4);
  names.app_name = std::string(ascii::trim_blanks(app));
  // Runs after the suffix and the blanks are gone, so a name made of nothing else also falls back
  // to the exe.
  if (names.app_name.empty()) names.app_name = names.exe;
  std::lock_guard lk(mu_);
  return entries_.try_emplace(key, std::move(names)).first->second;
}

std::vector<AppWindow> list_app_windows(platform::ScreenBackend& backend, ProcessCache& cache) {
  auto& tables = desktop_screen_tables();
  std::uint32_t own = backend.own_pid();
  std::vector<AppWindow> out;
  for (auto& w : backend.list_windows()) {
    if (!w.viewable || w.transient || w.skip_taskbar || w.shell) continue;
    // The test for 0 keeps windows with an unknown pid from being taken for our own.
    if (w.pid != 0 && w.pid == own) continue;
    auto names = cache.names(backend, w.pid, w.handle);
    if (in_list(tables.system_programs, lower(names.exe))) continue;
    // Untitled windows go if either side is under 40, so 30×500 is dropped, while a titled window
    // of that size stays.
    if (w.title.empty() && (w.frame.width < 40 || w.frame.height < 40)) continue;
    out.push_back(AppWindow{.name = names.app_name,
                            .exe = names.exe,
                            .title = w.title,
                            .handle = w.handle,
                            .frame = w.frame,
                            .pid = w.pid,
                            .minimised = w.minimised,
                            .cloaked = w.cloaked,
                            .foreground = w.foreground});
  }
  return out;
}

// Tries a pid, then exact names, then partial ones, and stops at the first stage that finds
// something. On success the vector is never empty.
Result<std::vector<AppWindow>> resolve_app(std::string_view app, const std::vector<AppWindow>& windows) {
  auto fail = [](std::string text) { return std::unexpected(Error{.code = "screen", .message = std::move(text)}); };
  if (app.empty()) return fail("要说清是哪个 App（screen_apps 里的名字或 pid）");
  // One leading plus is accepted, so "+12" means pid 12; a lone "+" has no digits and is searched
  // as a name.
  std::string_view digits = app.starts_with('+') ? app.substr(1) : app;
  if (!digits.empty() && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    std::uint32_t pid = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    // Digits too large for 32 bits, such as 99999999999, fall through to the name search. A pid
    // that fits but has no window fails here instead.
    if (ec == std::errc{} && end == digits.data() + digits.size()) {
      std::vector<AppWindow> found;
      for (auto& w : windows)
        if (w.pid == pid) found.push_back(w);
      if (found.empty()) return fail(fmt::format("pid {} 现在没有窗口，先 screen_apps 看看有哪些", pid));
      return found;
    }
  }
  std::string query = strip_exe(lower(app));
  std::vector<AppWindow> exact;
  for (auto& w : windows)
    if (lower(w.name) == query || lower(w.exe) == query) exact.push_back(w);
  // An exact match hides the partial ones: "code" picks the program of that name and not another
  // window with "source code" in its title.
  if (!exact.empty()) return exact;
  std::vector<AppWindow> partial;
  for (auto& w : windows)
    if (lower(w.name).find(query) != std::string::npos || lower(w.exe).find(query) != std::string::npos ||
        lower(w.title).find(query) != std::string::npos)
      partial.push_back(w);
  if (!partial.empty()) return partial;
  return fail(fmt::format("这台电脑上没找到「{}」的窗口，先 screen_apps 看看有哪些", app));
}

// The number is a window handle, and 0 counts as no number. Without one, the first window that is
// neither minimised nor cloaked wins, then simply the first; an unknown handle fails rather than
// falling back.
Result<AppWindow> pick_window(const std::vector<AppWindow>& windows, std::optional<std::int64_t> number) {
  auto fail = [](std::string text) { return std::unexpected(Error{.code = "screen", .message = std::move(text)}); };
  if (number && *number != 0) {
    for (auto& w : windows)
      if (std::int64_t(w.handle) == *number) return w;
    return fail(fmt::format("没有窗口 #{}，再 screen_apps 看一次", *number));
  }
  for (auto& w : windows)
    if (!w.minimised && !w.cloaked) return w;
  if (windows.empty()) return fail("没有窗口");
  return windows.front();
}

// Returns the refusal text, or nothing when the window may be shown. The title is searched too, so
// a credential page counts whichever program hosts it.
std::optional<std::string> password_manager_check(std::string_view exe, std::string_view app_name,
                                                  std::string_view title) {
  auto t = lower(title);
  if (in_list(desktop_screen_tables().password_managers, lower(exe)) ||
      t.find("credential manager") != std::string::npos || t.find("凭据管理器") != std::string::npos)
    return fmt::format("「{}」是密码管理器 / 凭据管理器，屏幕工具不看也不截——要用里面的东西请用户自己来", app_name);
  return std::nullopt;
}

bool is_browser(std::string_view exe) {
  auto e = lower(exe);
  // Matches by prefix, so an entry also covers program names that add a suffix to it.
  return std::ranges::any_of(desktop_screen_tables().browsers, [&](std::string_view b) { return e.starts_with(b); });
}

std::string title_for_line(std::string_view title, std::size_t n) {
  auto t = link::truncate_chars(link::collapse_whitespace(title), n);
  return t.empty() ? "无标题" : t;
}

std::string screen_apps_text(const std::vector<AppWindow>& windows) {
  if (windows.empty()) return "现在没有开着窗口的 App";
  auto groups = group_by_pid(windows);
  std::vector<std::string> lines;
  for (std::size_t g = 0; g < groups.size() && g < 40; ++g) {
    auto& group = groups[g];
    bool front = std::ranges::any_of(group, [](const AppWindow* w) { return w->foreground; });
    lines.push_back(fmt::format("{} (pid {}){}", group.front()->name, group.front()->pid, front ? "（前台）" : ""));
    for (std::size_t i = 0; i < group.size(); ++i) {
      // With 11 windows, eight are listed and the ninth pass writes "3 more" and stops.
      if (i == 8) {
        lines.push_back(fmt::format("  · …还有 {} 个窗口", group.size() - 8));
        break;
      }
      auto* w = group[i];
      lines.push_back(fmt::format("  · 窗口 #{}「{}」{}", w->handle, title_for_line(w->title, 80),
                                  w->minimised ? "（收着）" : (w->cloaked ? "（不在当前桌面）" : "")));
    }
  }
  if (groups.size() > 40) lines.push_back(fmt::format("…还有 {} 个 App", groups.size() - 40));
  return fmt::format("{}", fmt::join(lines, "\n"));
}

// With app_name the heading names the app, and the process lines and the indent are left out;
// without it each process gets its own line.
std::string screen_windows_text(const std::vector<AppWindow>& windows, std::optional<std::string_view> app_name) {
  if (windows.empty()) return app_name ? fmt::format("「{}」现在没有窗口", *app_name) : "现在看不到任何窗口";
  std::vector<std::string> lines;
  lines.push_back(app_name ? fmt::format("「{}」的窗口（{} 个）", *app_name, windows.size())
                           : fmt::format("屏幕上的窗口（{} 个）", windows.size()));
  std::size_t written = 0;
  std::string_view indent = app_name ? "" : "  ";
  for (auto& group : group_by_pid(windows)) {
    // Checked before the process line is written, so no process appears without a window below it
    // once 60 are out.
    if (written == 60) break;
    // The main window is the group's first one that is neither minimised nor cloaked; a group with
    // none has no such tag.
    const AppWindow* main = nullptr;
    for (auto* w : group)
      if (!w->minimised && !w->cloaked) {
        main = w;
        break;
      }
    if (!app_name) lines.push_back(fmt::format("{} (pid {})", group.front()->name, group.front()->pid));
    for (auto* w : group) {
      if (written == 60) break;
      std::vector<std::string_view> tags;
      if (w == main) tags.push_back("主窗口");
      if (w->minimised)
        tags.push_back("收着（最小化或隐藏）");
      else if (w->cloaked)
        tags.push_back("不在当前桌面");
      auto line = fmt::format("{}· #{}「{}」 {}×{} @ ({}, {})", indent, w->handle, title_for_line(w->title, 80),
                              w->frame.width, w->frame.height, w->frame.x, w->frame.y);
      if (!tags.empty()) line += fmt::format(" {}", fmt::join(tags, "、"));
      lines.push_back(std::move(line));
      ++written;
    }
  }
  // The limit counts windows across all processes: 75 windows leave 15 to mention here.
  if (written < windows.size()) lines.push_back(fmt::format("…还有 {} 个窗口，用 app 过滤", windows.size() - written));
  return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace tovix::screen
