// The screen tools on the real desktop stack: Xvfb with openbox, the AT-SPI
// bus of the private D-Bus session, and the GTK form of tests/peers/gtk_app
// (and Debian's gtk3-widget-factory) read through the Linux backend.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>

#include "platform/screen.hpp"
#include "screen/screen.hpp"
#include "screen_gui.hpp"

namespace tovix::screen {
namespace {

// One screen state serves the whole test, because the later steps are judged against what the
// earlier looks left in it. The repeated look, the look after the change and the doctor's
// last-look line all depend on this order.
TEST(ScreenLinux, LooksAtTheFormAndSeesItChange) {
  Child app({TOVIX_GTK_APP});
  ASSERT_TRUE(app.wait_line("ready"));
  auto state = make_screen_state(platform::open_screen_backend());
  ASSERT_EQ(state.start_error, "");

  auto apps = job(state, "screen_apps", "{}");
  ASSERT_TRUE(apps.ok) << apps.text;
  // Window numbers, pids and snapshot ids differ from run to run, so the text is compared after
  // steady has put W, P and ID in their place.
  EXPECT_NE(steady(apps.text).find("tovix-gtk-app (pid P)（前台）\n  · 窗口 #W「Tovix 测试表单」"), std::string::npos)
      << apps.text;
  auto windows = job(state, "screen_windows", R"({"app":"tovix-gtk-app"})");
  // Size and position are matched as patterns, with negative coordinates allowed, while the count
  // of one window and its main-window mark are fixed.
  EXPECT_TRUE(std::regex_search(steady(windows.text),
                                std::regex("^「tovix-gtk-app」的窗口（1 个）\n· #W「Tovix 测试表单」 [0-9]+×[0-9]+ @ "
                                           "\\(-?[0-9]+, -?[0-9]+\\) 主窗口$")))
      << windows.text;

  auto look = look_when_readable(state, R"({"app":"tovix-gtk-app"})");
  ASSERT_TRUE(look.ok) << look.text;
  // The full text pins order, nesting and numbering. Entry 5 shows its value, but the password and
  // code boxes, 7 and 9, show none. The input tests use 5, 7, 9 and 20 as literals, so a widget
  // added earlier in the form shifts them too.
  EXPECT_EQ(steady(look.text),
            "tovix-gtk-app · tovix-gtk-app · 窗口 #W「Tovix 测试表单」 · 快照 ID · 20 个元素（显示 20）\n"
            "[1] 窗口「Tovix 测试表单」\n"
            "  [2] 按钮「保存」\n"
            "  [3] 勾选框「记住我」 = \"勾着\"\n"
            "  [4] 文字「用户名」\n"
            "  [5] 文本框「用户名」 = \"alice\"\n"
            "  [6] 文字「登录密码」\n"
            "  [7] 文本框「登录密码」\n"
            "  [8] 文字「验证码」\n"
            "  [9] 文本框「验证码」\n"
            "  [10] 组合框「颜色」 = \"绿色\"\n"
            "  [11] 列表「水果」\n"
            "    [12] 列表项\n"
            "      [13] 文字「苹果」\n"
            "    [14] 列表项\n"
            "      [15] 文字「香蕉」\n"
            "    [16] 列表项\n"
            "      [17] 文字「樱桃」\n"
            "  [18] 文本区「备注」 = \"第一行备注 第二行备注\"\n"
            "  [19] 滑块「音量」 = \"30\"\n"
            "  [20] 按钮「立即支付」");

  auto same = job(state, "screen_look", R"({"app":"tovix-gtk-app"})");
  EXPECT_EQ(steady(same.text), "tovix-gtk-app · 窗口 #W：界面和上次一样，编号照旧能用");

  app.send("change");
  ASSERT_TRUE(app.wait_line("changed"));
  // The form's own line does not show that the change has reached the accessibility side, hence
  // the pause before looking.
  std::this_thread::sleep_for(300ms);
  auto again = look_again(state, "run-1");
  EXPECT_TRUE(again.changed);
  // Only the differences and the start of the new listing are checked. The element numbers are new
  // here, so those from the first look no longer apply.
  EXPECT_TRUE(steady(again.text)
                  .starts_with("\n\n新出现：按钮「另存为」、按钮「撤销」\n不见了：按钮「保存」\n\n"
                               "现在的界面（编号换新了）：\ntovix-gtk-app · tovix-gtk-app · 窗口 #W"))
      << again.text;

  auto doctor = job(state, "screen_doctor", "{}");
  // The monitor line ties this test to a single 1920×1080 display.
  EXPECT_TRUE(
      doctor.text.starts_with("屏幕驱动：AT-SPI2（系统辅助功能）能用\n显示器：1 个，主屏 1920×1080\n锁屏：没锁\n"
                              "前台：tovix-gtk-app「Tovix 测试表单」\n最后一次 screen_look：tovix-gtk-app"))
      << doctor.text;
  EXPECT_TRUE(doctor.text.ends_with("\n结论：一切正常，屏幕工具能用")) << doctor.text;

  // The password entry's text is never read out, also not through a query.
  auto query = job(state, "screen_look", R"({"app":"tovix-gtk-app","query":"hunter2"})");
  // This searches the whole answer, so even echoing the query back would fail.
  EXPECT_EQ(query.text.find("hunter2"), std::string::npos) << query.text;
}

// No ready line is awaited here; look_when_readable does the waiting. The checks stay loose, since
// the widgets are not this project's own.
TEST(ScreenLinux, ReadsTheWidgetFactory) {
  Child factory({"gtk3-widget-factory"});
  auto state = make_screen_state(platform::open_screen_backend());
  auto look = look_when_readable(state, R"({"app":"Widget Factory","max":100})");
  ASSERT_TRUE(look.ok) << look.text;
  EXPECT_TRUE(std::regex_search(steady(look.text), std::regex("^Widget Factory · gtk3-widget-factory · 窗口 #W")))
      << look.text.substr(0, 300);
  // The bracket ties the role to a numbered element line.
  EXPECT_NE(look.text.find("] 按钮"), std::string::npos);
  EXPECT_NE(look.text.find("] 勾选框"), std::string::npos);
}

}  // namespace
}  // namespace tovix::screen
