// Signing in inside the real program's window: the page shows the sign-in
// page, takes devcloud's fixed e-mail code through the local API bridge and
// reaches the desk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/fs.hpp"
#include "core/json.hpp"
#include "gui_probe.hpp"
#include "test_support/devcloud_peer.hpp"

namespace tovix {
namespace {

using namespace tovix::gui;
using tovix::testing::DevcloudPeer;
namespace bj = boost::json;

TEST(SignInGui, AnEmailCodeReachesTheDesk) {
  auto cloud = DevcloudPeer::start();
  ASSERT_TRUE(cloud);
  auto dir = data_folder_for("tovix-gui-signin", cloud->url());

  auto checks = [&](platform::AppHandle& app) {
    ASSERT_TRUE(eventually([&] { return heading(app) == "\"登录或注册\""; })) << heading(app);
    ASSERT_EQ(eval(app, "main", type_into("#signin-email", "test@tovix.test")), "true");
    eval(app, "main",
         "document.querySelector('.signin-agree input').click();"
         "[...document.querySelectorAll('button')].find((b) => b.textContent === '继续').click(); 0");
    ASSERT_TRUE(eventually([&] { return heading(app) == "\"看一眼邮箱\""; })) << heading(app);
    ASSERT_EQ(eval(app, "main", type_into(".code-input", "246810")), "true");
    EXPECT_TRUE(eventually([&] {
      return eval(app, "main", "document.querySelector('nav[aria-label=\"地方\"]') !== null") == "true";
    })) << heading(app);
    auto sessions = cloud->get("/__dev/sessions");
    ASSERT_EQ(sessions.as_array().size(), 1u);
    EXPECT_EQ(sessions.as_array()[0].at("slug").as_string(), "test");
  };
  EXPECT_EQ(run_checks(checks), 0);
}

}  // namespace
}  // namespace tovix
