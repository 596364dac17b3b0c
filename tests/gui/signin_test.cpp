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

// Types into a React-controlled input the way a user's input event arrives.
std::string type_into(const std::string& selector, const std::string& text) {
  return "(() => { const i = document.querySelector('" + selector +
         "'); if (!i) return false;"
         "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, '" +
         text +
         "');"
         "i.dispatchEvent(new Event('input', { bubbles: true })); return true; })()";
}

std::string heading(platform::AppHandle& app) {
  return eval(app, "main", "document.querySelector('h1')?.textContent ?? null");
}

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
