// Apps and windows: which windows are listed, how `app` and `window` pick one,
// the list texts and the process names.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "screen/guards.hpp"
#include "screen/windows.hpp"
#include "sim_fixture.hpp"

namespace tovix::screen {
namespace {

using testing::SimScreen;

// Uses the process cache in the state, so repeated calls on the same SimScreen reuse the names
// already read.
std::vector<AppWindow> listed(SimScreen& s) { return list_app_windows(*s.state.backend, s.state.processes); }

TEST(ScreenWindows, OnlyAppWindowsAreListed) {
  SimScreen s;
  // Window 5 belongs to this pid and is therefore left out, as the program's own.
  s.desktop->own_pid = 7;
  s.add_window(1, 10, "gedit", "文本编辑器", "笔记");
  s.add_window(2, 10, "gedit", "文本编辑器", "保存").transient = true;
  s.add_window(3, 11, "xfce4-panel", "面板", "").shell = true;
  s.add_window(4, 12, "picker", "取色器", "工具").skip_taskbar = true;
  s.add_window(5, 7, "tovix", "Tovix", "Tovix");
  // No flag marks this one, so it is dropped for its program name.
  s.add_window(6, 13, "gnome-shell", "GNOME Shell", "桌面");
  // Too small and untitled, so it is dropped; window 8 has the same size but a title, and stays.
  s.add_window(7, 14, "tiny", "小窗", "").frame = {0, 0, 39, 39};
  s.add_window(8, 14, "tiny", "小窗", "有标题").frame = {0, 0, 39, 39};
  s.add_window(9, 15, "unmapped", "没映射", "藏着").viewable = false;
  // An unknown process is no reason to hide a window: pid 0 without names is still listed.
  s.add_window(10, 0, "", "", "没有 pid 的窗口");
  std::vector<std::uint64_t> handles;
  for (auto& w : listed(s)) handles.push_back(w.handle);
  EXPECT_EQ(handles, (std::vector<std::uint64_t>{1, 8, 10}));
}

TEST(ScreenWindows, ResolveAndPick) {
  SimScreen s;
  s.add_window(100, 1234, "chromium", "Chromium", "新闻 - Chromium");
  s.add_window(101, 55, "1234", "1234", "名字是数字");
  // Named like the pid of the window above, to show that a number is taken as a pid first.
  s.add_window(102, 56, "-1234", "-1234", "负号");
  s.add_window(103, 57, "gedit", "文本编辑器", "购物清单");
  auto windows = listed(s);
  struct Case {
    const char* app;
    std::vector<std::uint64_t> handles;
    const char* error;
  };
  // A leading plus still reads as a pid, while -1234 does not and is searched as a name.
  // 99999999999 does not fit a 32-bit pid, so it too is treated as a name, and its message differs
  // from that for 99. Names match without case or .exe and by part, and the title is searched as
  // well, as 购物 shows.
  const Case cases[] = {
      {"1234", {100}, ""},
      {"+1234", {100}, ""},
      {"-1234", {102}, ""},
      {"Chromium.EXE", {100}, ""},
      {"chro", {100}, ""},
      {"购物", {103}, ""},
      {"99", {}, "pid 99 现在没有窗口，先 screen_apps 看看有哪些"},
      {"99999999999", {}, "这台电脑上没找到「99999999999」的窗口，先 screen_apps 看看有哪些"},
      {"", {}, "要说清是哪个 App（screen_apps 里的名字或 pid）"},
      {"微信", {}, "这台电脑上没找到「微信」的窗口，先 screen_apps 看看有哪些"},
  };
  for (const auto& c : cases) {
    auto got = resolve_app(c.app, windows);
    // An empty error text marks a row that must succeed.
    if (*c.error) {
      ASSERT_FALSE(got) << c.app;
      EXPECT_EQ(got.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(got) << c.app << ": " << got.error().message;
    std::vector<std::uint64_t> handles;
    for (auto& w : *got) handles.push_back(w.handle);
    EXPECT_EQ(handles, c.handles) << c.app;
  }

  std::vector<AppWindow> three(3);
  three[0] = {.handle = 1, .minimised = true};
  three[1] = {.handle = 2, .cloaked = true};
  three[2] = {.handle = 3};
  // Minimised and cloaked windows are passed over while a normal one exists, and 0 means the same
  // as no number. A number given outright finds the window even when it is cloaked.
  EXPECT_EQ(pick_window(three, std::nullopt)->handle, 3u);
  EXPECT_EQ(pick_window(three, 0)->handle, 3u);
  EXPECT_EQ(pick_window(three, 2)->handle, 2u);
  EXPECT_EQ(pick_window(three, 9).error().message, "没有窗口 #9，再 screen_apps 看一次");
  // With nothing normal to choose, the first window is taken instead of failing.
  EXPECT_EQ(pick_window({three[0], three[1]}, std::nullopt)->handle, 1u);
  EXPECT_EQ(pick_window({}, std::nullopt).error().message, "没有窗口");
}

TEST(ScreenWindows, AppsTextLimits) {
  SimScreen s;
  // One app more than the 40 that are listed, so the text ends with a count of one.
  for (int i = 0; i < 41; ++i) s.add_window(1000 + i, 2000 + i, fmt::format("app{}", i), fmt::format("App {}", i), "w");
  auto text = screen_apps_text(listed(s));
  EXPECT_TRUE(text.starts_with("App 0 (pid 2000)\n  · 窗口 #1000「w」\n")) << text;
  EXPECT_TRUE(text.ends_with("App 39 (pid 2039)\n  · 窗口 #1039「w」\n…还有 1 个 App")) << text;

  SimScreen one;
  for (int i = 0; i < 10; ++i) {
    // The reference is taken anew in each round, because adding a window may move the earlier
    // ones.
    auto& w = one.add_window(10 + i, 42, "nautilus", "文件", i == 0 ? "" : fmt::format("文件夹 {}", i));
    w.minimised = i == 1;
    w.cloaked = i == 2;
    // The foreground mark goes on the app's heading, not on the window's line.
    w.foreground = i == 3;
  }
  EXPECT_EQ(screen_apps_text(listed(one)),
            "文件 (pid 42)（前台）\n"
            "  · 窗口 #10「无标题」\n"
            "  · 窗口 #11「文件夹 1」（收着）\n"
            "  · 窗口 #12「文件夹 2」（不在当前桌面）\n"
            "  · 窗口 #13「文件夹 3」\n"
            "  · 窗口 #14「文件夹 4」\n"
            "  · 窗口 #15「文件夹 5」\n"
            "  · 窗口 #16「文件夹 6」\n"
            "  · 窗口 #17「文件夹 7」\n"
            "  · …还有 2 个窗口");
  EXPECT_EQ(screen_apps_text({}), "现在没有开着窗口的 App");
}

TEST(ScreenWindows, WindowsTextLimitsAndTags) {
  SimScreen s;
  // Dividing by 5 gives each process five windows: 65 windows in 13 apps. The limit of 60 counts
  // windows, not apps, so five are left over.
  for (int i = 0; i < 65; ++i) s.add_window(500 + i, 3000 + i / 5, "gedit", fmt::format("编辑器{}", i / 5), "文档");
  auto text = screen_windows_text(listed(s), std::nullopt);
  auto count = [&](std::string_view needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  };
  EXPECT_TRUE(
      text.starts_with("屏幕上的窗口（65 个）\n编辑器0 (pid 3000)\n  · #500「文档」 800×600 @ (10, 20) 主窗口\n"))
      << text;
  EXPECT_EQ(count("· #"), 60u);
  EXPECT_TRUE(text.ends_with("\n…还有 5 个窗口，用 app 过滤")) << text;

  SimScreen one;
  one.add_window(1, 9, "thunar", "Thunar", "下载").minimised = true;
  one.add_window(2, 9, "thunar", "Thunar", "文档").cloaked = true;
  // The title is trimmed, line break included, so it cannot split its line in the list.
  one.add_window(3, 9, "thunar", "Thunar", "  桌面\n ");
  auto windows = listed(one);
  // With an app given, the heading names it and the windows are listed without a group line or
  // indent.
  EXPECT_EQ(screen_windows_text(windows, "Thunar"),
            "「Thunar」的窗口（3 个）\n"
            "· #1「下载」 800×600 @ (10, 20) 收着（最小化或隐藏）\n"
            "· #2「文档」 800×600 @ (10, 20) 不在当前桌面\n"
            "· #3「桌面」 800×600 @ (10, 20) 主窗口");
  EXPECT_EQ(screen_windows_text({}, "Thunar"), "「Thunar」现在没有窗口");
  EXPECT_EQ(screen_windows_text({}, std::nullopt), "现在看不到任何窗口");
}

TEST(ScreenWindows, NamesAreCachedPerProcessStart) {
  SimScreen s;
  s.add_window(1, 77, "gedit", "文本编辑器.exe", "笔记");
  EXPECT_EQ(listed(s).front().name, "文本编辑器");
  EXPECT_EQ(listed(s).front().name, "文本编辑器");
  // Two listings, one read of the names.
  EXPECT_EQ(s.desktop->name_reads, 1);
  // The same pid, now another program started later: its own names count,
  // so the trading gate sees the new program.
  s.desktop->processes[77] = {.start = 200, .names = {"alipay", "支付宝"}};
  auto w = listed(s).front();
  EXPECT_EQ(w.name, "支付宝");
  EXPECT_TRUE(app_category_lists(w.name, w.exe, false, "点", "", ActionKind::pointer)->starts_with("[不许做]"));
  // Same start again: still cached.
  s.desktop->processes[77].names = {"gedit", "文本编辑器"};
  // The start time is still 200, so the names changed above are not read again.
  EXPECT_EQ(listed(s).front().name, "支付宝");
}

TEST(ScreenWindows, PasswordManagersAndBrowsers) {
  EXPECT_EQ(password_manager_check("keepassxc", "KeePassXC", "数据库"),
            "「KeePassXC」是密码管理器 / 凭据管理器，屏幕工具不看也不截——要用里面的东西请用户自己来");
  EXPECT_TRUE(password_manager_check("seahorse", "密码和密钥", ""));
  EXPECT_TRUE(password_manager_check("bitwarden", "Bitwarden", ""));
  // Here the title gives it away, not the program. A file called 密码.txt in an editor, just below,
  // must not.
  EXPECT_TRUE(password_manager_check("wine", "x", "Windows 凭据管理器"));
  EXPECT_FALSE(password_manager_check("gedit", "文本编辑器", "密码.txt"));
  // Whole families count, such as firefox-esr and chromedriver, not just the plain names checked
  // in the program tables.
  for (const char* exe : {"chromium", "firefox-esr", "chromedriver", "google-chrome", "brave-browser", "epiphany"})
    EXPECT_TRUE(is_browser(exe)) << exe;
  for (const char* exe : {"gedit", "nautilus"}) EXPECT_FALSE(is_browser(exe)) << exe;
}

}  // namespace
}  // namespace tovix::screen
