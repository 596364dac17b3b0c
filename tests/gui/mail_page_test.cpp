// The mail page inside the real program: signed in against devcloud with no
// mail account, the place "邮箱" reads the local mail store through the real
// mail_command (the list answers, so an owner was known and every request
// named it) and shows the empty store as such, with no failure line. The
// window is kept as test-results/gui/mail_page_window.png.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "gui_probe.hpp"
#include "test_support/command_output.hpp"
#include "test_support/devcloud_peer.hpp"

namespace tovix {
namespace {

using namespace tovix::gui;
using tovix::testing::DevcloudPeer;
using tovix::testing::run_shell;

// Whether the page's text holds `text`, as a script expression.
std::string shows(const std::string& text) {
  return "document.body.innerText.includes(" + json::write(boost::json::value(text)) + ")";
}

TEST(MailPageGui, TheEmptyLocalStoreIsShown) {
  auto cloud = DevcloudPeer::start({"--signed-in"});
  ASSERT_TRUE(cloud);
  auto dir = data_folder_for("tovix-gui-mail-page", cloud->url());
  const auto shot = screenshot_path("mail_page_window.png");

  auto checks = [&](AppHandle& app) {
    ASSERT_TRUE(eventually([&] {
      return eval(app, "main", "document.querySelector('nav[aria-label=\"地方\"]') !== null") == "true";
    })) << heading(app);
    eval(app, "main", "location.search = '?rail=mail'; 0");
    ASSERT_TRUE(eventually([&] { return eval(app, "main", shows("全部邮箱")) == "true"; }))
        << eval(app, "main", "document.body.innerText.slice(0, 400)");
    // The list is read only once the status named an owner.
    EXPECT_TRUE(eventually([&] { return eval(app, "main", shows("这里没有信")) == "true"; }, 30s))
        << eval(app, "main", "document.body.innerText.slice(0, 600)");
    EXPECT_EQ(eval(app, "main", shows("还没有接邮箱。接上以后，信只同步到这台电脑上。")), "true");
    for (const char* failure : {"读不到本地邮箱", "请在 Tovix App 里打开邮箱", "本地邮件操作失败"})
      EXPECT_EQ(eval(app, "main", shows(failure)), "false") << failure;
    EXPECT_EQ(dir.read("mail/owner"), cloud->url() + "\ntest");
    on_main<bool>([&app] { return bool(app.get_window("main")->set_focus()); });
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(run_shell("import -window root " + shot.string()).status, 0);
  };
  EXPECT_EQ(run_checks(checks), 0);
}

}  // namespace
}  // namespace tovix
