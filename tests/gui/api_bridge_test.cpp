// The real program and its real page against devcloud: the page's own cloud
// calls go through the app scheme with the program's session, and an event
// pushed by the cloud reaches the page through a stream and its channel.
#include <gtest/gtest.h>
#include <unistd.h>
#include <boost/json/parse.hpp>

#include <filesystem>
#include <thread>

#include "core/fs.hpp"
#include "core/json.hpp"
#include "core/version.hpp"
#include "gui_probe.hpp"
#include "test_support/devcloud_peer.hpp"

namespace tovix {
namespace {

using namespace tovix::gui;
using tovix::testing::DevcloudPeer;
namespace bj = boost::json;

// A page value read as JSON (null when the script gave none).

TEST(ApiBridgeGui, ThePageReachesTheCloudWithTheProgramsSessionAndHearsItsEvents) {
  auto cloud = DevcloudPeer::start();
  ASSERT_TRUE(cloud);
  auto dir = data_folder_for("tovix-gui-bridge", cloud->url());

  auto checks = [&](platform::AppHandle& app) {
    // The page is up once it shows the sign-in page (nobody is signed in yet).
    ASSERT_TRUE(eventually(
        [&] { return page_value(app, "document.querySelector('h1')?.textContent ?? null") == "登录或注册"; }));
    cloud->del("/__dev/requests", bj::object{});
    // The page signs in and asks who it is, as its own code would.
    eval(app, "main", R"JS(
      (async () => {
        const login = await fetch("tovix://api.localhost/api/auth/login", {
          method: "POST",
          headers: { "content-type": "application/json", "x-tovix-client": "page" },
          body: JSON.stringify({ email: "test@tovix.test", password: "tovix-test" }),
        });
        const me = await fetch("tovix://api.localhost/api/auth/me");
        window.__api = { login: login.status, setCookie: login.headers.get("set-cookie"), me: me.status,
                         slug: (await me.json()).slug, cookie: document.cookie };
      })().catch((e) => { window.__api = { error: String(e) }; }); 0)JS");
    bj::value api;
    EXPECT_TRUE(eventually([&] { return !(api = page_value(app, "window.__api ?? null")).is_null(); }, 20s));
    EXPECT_EQ(api, bj::parse(R"({"login":200,"setCookie":null,"me":200,"slug":"test","cookie":""})"));

    auto sessions = cloud->get("/__dev/sessions");
    ASSERT_EQ(sessions.as_array().size(), 1u);
    std::string token(sessions.as_array()[0].at("token").as_string());
    auto login = cloud->requests("/api/auth/login");
    auto me = cloud->requests("/api/auth/me");
    ASSERT_EQ(login.size(), 1u);
    // The page's own reads of the account may come in between; the call above is the last.
    ASSERT_GE(me.size(), 1u);
    const auto& lh = login[0].at("headers").as_object();
    EXPECT_EQ(lh.at("x-tovix-client"), "page");
    EXPECT_EQ(lh.at("user-agent").as_string(), "Tovix-Linux/" + std::string(tovix::kVersion));
    EXPECT_FALSE(lh.contains("origin"));
    EXPECT_EQ(me.back().at("headers").at("cookie").as_string(), "tovix_session=" + token)
        << "the program's session went with the page's call";

    // The page opens a stream over a channel; an event pushed by the cloud arrives.
    eval(app, "main", R"JS(
      window.__events = [];
      const tovix = window.__TOVIX_INTERNALS__;
      const ch = tovix.channel((m) => window.__events.push(m.kind === "message" ? "message:" + m.data : m.kind));
      tovix.invoke("stream_open", { path: "/space/health/stream", channel: { __tovixChannel: ch } })
        .then((id) => { window.__stream = id; }, (e) => { window.__stream = "error: " + e; }); 0)JS");
    EXPECT_TRUE(
        eventually([&] { return cloud->get("/__dev/streams?path=/api/space/health/stream").at("open") == 1; }, 20s));
    // The stream may be open at the cloud before the page has its answer.
    EXPECT_TRUE(eventually([&] { return page_value(app, "window.__stream ?? null") == bj::value(1); }, 10s))
        << json::write(page_value(app, "window.__stream ?? null"));
    EXPECT_TRUE(eventually([&] { return page_value(app, "window.__events.length") == 1; }, 10s));
    cloud->post("/__dev/events", bj::object{{"path", "/api/space/health/stream"}, {"data", "你好\n世界"}});
    EXPECT_TRUE(eventually([&] { return page_value(app, "window.__events.length") == 2; }, 10s));
    EXPECT_EQ(page_value(app, "window.__events"), bj::parse(R"(["open","message:你好\n世界"])"));

    // Closed by the page: the connection goes and nothing more arrives.
    eval(app, "main", "window.__TOVIX_INTERNALS__.invoke('stream_close', { id: window.__stream }); 0");
    EXPECT_TRUE(
        eventually([&] { return cloud->get("/__dev/streams?path=/api/space/health/stream").at("open") == 0; }, 10s));
    EXPECT_EQ(page_value(app, "window.__events.length"), bj::value(2));

    // A stream whose page reloads ends at its next event, which reaches no
    // page: not the new one either, whose channels reuse the old ids.
    eval(app, "main", R"JS(
      window.__events = [];
      {
        const tovix = window.__TOVIX_INTERNALS__;
        const ch = tovix.channel((m) => window.__events.push(m.kind));
        tovix.invoke("stream_open", { path: "/space/health/stream", channel: { __tovixChannel: ch } });
      } 0)JS");
    EXPECT_TRUE(eventually([&] { return page_value(app, "window.__events.length") == 1; }, 10s));
    eval(app, "main", "location.reload(); 0");
    EXPECT_TRUE(eventually(
        [&] {
          return page_value(app,
                            "document.readyState === 'complete' && window.__events === undefined && "
                            "!!window.__TOVIX_INTERNALS__") == true;
        },
        20s));
    eval(app, "main", R"JS(
      window.__late = [];
      for (let i = 0; i < 8; i++) window.__TOVIX_INTERNALS__.channel((m) => window.__late.push(m)); 0)JS");
    EXPECT_EQ(cloud->get("/__dev/streams?path=/api/space/health/stream").at("open"), 1);
    cloud->post("/__dev/events", bj::object{{"path", "/api/space/health/stream"}, {"data", "after the reload"}});
    EXPECT_TRUE(
        eventually([&] { return cloud->get("/__dev/streams?path=/api/space/health/stream").at("open") == 0; }, 10s));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(page_value(app, "window.__late"), bj::array{});
  };
  EXPECT_EQ(run_checks(checks), 0);
}

}  // namespace
}  // namespace tovix
