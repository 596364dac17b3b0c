// The screen tools through the cloud: the real program signed in to devcloud
// offers the ten screen tools in its hello, and calls sent with POST
// /__dev/hands/call are answered by its screen thread, reading the GTK form
// of tests/peers/gtk_app on the same display.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <boost/json/serialize.hpp>

#include <regex>

#include "child_peer.hpp"
#include "gui_probe.hpp"
#include "test_support/devcloud_peer.hpp"

namespace {

namespace bj = boost::json;
using namespace tovix::gui;
using tovix::testing::DevcloudPeer;

bj::object call(DevcloudPeer& cloud, std::string_view tool, bj::object args) {
  auto r = cloud.post("/__dev/hands/call", bj::object{{"tool", tool}, {"args", std::move(args)}, {"run", "run-7"}});
  return r.is_object() ? r.as_object() : bj::object{};
}

std::string output(const bj::object& result) {
  if (auto* o = result.if_contains("output"); o && o->is_string()) return std::string(o->as_string());
  return "(no output) " + bj::serialize(result);
}

TEST(ScreenHandsGui, ScreenToolsAnswerThroughTheCloud) {
  auto cloud = DevcloudPeer::start({"--signed-in"});
  ASSERT_TRUE(cloud);
  auto dir = data_folder_for("tovix-gui-screen", cloud->url());
  tovix::gui_peers::Child form({TOVIX_GTK_APP});
  ASSERT_TRUE(form.wait_line("ready"));
  auto checks = [&](AppHandle&) {
    ASSERT_TRUE(eventually([&] { return cloud->get("/__dev/hands").at("connected") == true; }, 60s));
    std::vector<std::string> names;
    auto hands = cloud->get("/__dev/hands");
    for (auto& t : hands.at("hello").at("tools").as_array())
      if (auto n = std::string(t.at("name").as_string()); n.starts_with("screen_")) names.push_back(n);
    EXPECT_EQ(names, (std::vector<std::string>{"screen_apps", "screen_windows", "screen_look", "screen_click",
                                               "screen_type", "screen_key", "screen_scroll", "screen_set_value",
                                               "screen_doctor", "screen_shot"}));

    std::string apps;
    ASSERT_TRUE(eventually([&] {
      apps = output(call(*cloud, "screen_apps", {}));
      return apps.find("「Tovix 测试表单」") != std::string::npos;
    })) << apps;
    EXPECT_TRUE(std::regex_search(
        apps, std::regex("(^|\n)tovix-gtk-app \\(pid [0-9]+\\)(（前台）)?\n  · 窗口 #[0-9]+「Tovix 测试表单」")))
        << apps;
    EXPECT_EQ(apps.find("Tovix ("), std::string::npos) << "the program's own windows are not listed: " << apps;

    auto windows = output(call(*cloud, "screen_windows", {{"app", "tovix-gtk-app"}}));
    EXPECT_TRUE(windows.starts_with("「tovix-gtk-app」的窗口（1 个）\n· #")) << windows;

    std::string look;
    ASSERT_TRUE(eventually([&] {
      look = output(call(*cloud, "screen_look", {{"app", "tovix-gtk-app"}}));
      return look.find("按钮「立即支付」") != std::string::npos;
    })) << look;
    EXPECT_NE(look.find("\n  [2] 按钮「保存」\n  [3] 勾选框「记住我」 = \"勾着\"\n"), std::string::npos) << look;
    EXPECT_EQ(look.find("hunter2"), std::string::npos) << look;
    auto again = call(*cloud, "screen_look", {{"app", "tovix-gtk-app"}});
    EXPECT_EQ(again.at("ok"), true);
    EXPECT_TRUE(
        std::regex_match(output(again), std::regex("tovix-gtk-app · 窗口 #[0-9]+：界面和上次一样，编号照旧能用")))
        << output(again);

    auto doctor = output(call(*cloud, "screen_doctor", {}));
    EXPECT_TRUE(doctor.starts_with("屏幕驱动：AT-SPI2（系统辅助功能）能用\n显示器：1 个，主屏 1920×1080\n锁屏：没锁\n"))
        << doctor;
    EXPECT_NE(doctor.find("\n最后一次 screen_look：tovix-gtk-app · 窗口 #"), std::string::npos) << doctor;
    EXPECT_TRUE(doctor.ends_with("\n结论：一切正常，屏幕工具能用")) << doctor;

    // The acting tools change the form: it prints what it got, and the look that follows each agrees.
    auto click = call(*cloud, "screen_click", {{"app", "tovix-gtk-app"}, {"element", 3}});
    EXPECT_TRUE(form.wait_line("toggled off")) << bj::serialize(click);
    EXPECT_EQ(click.at("ok"), true);
    EXPECT_TRUE(output(click).starts_with("【做到了】")) << output(click);
    EXPECT_NE(output(click).find("勾选框「记住我」 = \"没勾\""), std::string::npos) << output(click);
    auto saved = call(*cloud, "screen_click", {{"app", "tovix-gtk-app"}, {"element", 2}});
    EXPECT_TRUE(form.wait_line("clicked 保存")) << bj::serialize(saved);
    auto set = call(*cloud, "screen_set_value", {{"app", "tovix-gtk-app"}, {"element", 3}, {"value", "勾上"}});
    EXPECT_TRUE(form.wait_line("toggled on")) << bj::serialize(set);
    EXPECT_TRUE(output(set).starts_with("【做到了】")) << output(set);
  };
  EXPECT_EQ(run_checks(checks), 0);
}

}  // namespace
