// The screen tools through the cloud: the real program signed in to devcloud
// offers the ten screen tools in its hello, and calls sent with POST
// /__dev/hands/call are answered by its screen thread, reading the GTK form
// of tests/peers/gtk_app on the same display.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <turbojpeg.h>

#include <filesystem>
#include <regex>

#include "core/base64.hpp"
#include "test_support/temp_dir.hpp"

#include "child_peer.hpp"
#include "gui_probe.hpp"
#include "test_support/devcloud_peer.hpp"

namespace {

namespace bj = boost::json;
using namespace tovix::gui;
using tovix::testing::DevcloudPeer;

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  int at(int x, int y) const {  // the brightest of the three colours
    auto* p = &rgb[(std::size_t(y) * width + x) * 3];
    return std::max({p[0], p[1], p[2]});
  }
};
std::optional<Picture> decode_jpeg(std::string_view base64_text) {
  auto jpeg = tovix::base64::decode(base64_text);
  if (!jpeg) return std::nullopt;
  Picture p;
  tjhandle tj = tjInitDecompress();
  auto* data = reinterpret_cast<const unsigned char*>(jpeg->data());
  int sub = 0, space = 0;
  bool ok = tjDecompressHeader3(tj, data, jpeg->size(), &p.width, &p.height, &sub, &space) == 0;
  if (ok) {
    p.rgb.resize(std::size_t(p.width) * p.height * 3);
    ok = tjDecompress2(tj, data, jpeg->size(), p.rgb.data(), p.width, 0, p.height, TJPF_RGB, 0) == 0;
  }
  tjDestroy(tj);
  if (!ok) return std::nullopt;
  return p;
}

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
  // The same form under a password manager's program name: screenshots black it out.
  tovix::testing::TempDir vault_dir("tovix-gui-vault");
  auto vault_exe = vault_dir.path / "keepassxc";
  std::filesystem::copy_file(TOVIX_GTK_APP, vault_exe);
  tovix::gui_peers::Child vault({vault_exe.string()});
  ASSERT_TRUE(vault.wait_line("ready"));
  auto checks = [&](AppHandle& app) {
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

    // The whole screen, with the password manager's window black.
    std::smatch where;
    auto vault_windows = output(call(*cloud, "screen_windows", {{"app", "keepassxc"}}));
    ASSERT_TRUE(std::regex_search(vault_windows, where, std::regex("([0-9]+)×([0-9]+) @ \\((-?[0-9]+), (-?[0-9]+)\\)")))
        << vault_windows;
    int vw = std::stoi(where[1]), vh = std::stoi(where[2]), vx = std::stoi(where[3]), vy = std::stoi(where[4]);
    auto shot = call(*cloud, "screen_shot", {});
    EXPECT_EQ(output(shot), "截好了：整个主屏幕，密码管理器和 Tovix 自己的窗口涂黑了（1920×1080）");
    ASSERT_TRUE(shot.contains("image") && shot.at("image").is_string()) << output(shot);
    auto picture = decode_jpeg(std::string(shot.at("image").as_string()));
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width, 1920);
    int brightest_inside = 0;
    for (int y = std::max(vy, 0) + 4; y < std::min(vy + vh, 1080) - 4; y += 7)
      for (int x = std::max(vx, 0) + 4; x < std::min(vx + vw, 1920) - 4; x += 7)
        brightest_inside = std::max(brightest_inside, picture->at(x, y));
    EXPECT_LT(brightest_inside, 24) << vx << "," << vy << " " << vw << "×" << vh;
    auto refused = call(*cloud, "screen_shot", {{"app", "keepassxc"}});
    EXPECT_EQ(refused.at("ok"), false);
    EXPECT_FALSE(refused.contains("image"));

    // The page's own screenshot: the primary screen, unmasked, as Base64 JPEG.
    auto grabbed = page_invoke(app, "main", "grab_screen");
    auto answer = bj::parse(grabbed);  // the answer's JSON text, as a JSON string
    ASSERT_TRUE(answer.is_string()) << grabbed.substr(0, 200);
    auto text = bj::parse(answer.as_string());
    ASSERT_TRUE(text.is_string()) << grabbed.substr(0, 200);
    auto page_picture = decode_jpeg(std::string(text.as_string()));
    ASSERT_TRUE(page_picture);
    EXPECT_EQ(page_picture->width, 1920);
    EXPECT_EQ(page_picture->height, 1080);
  };
  EXPECT_EQ(run_checks(checks), 0);
}

}  // namespace
