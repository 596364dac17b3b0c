// The real program and its real page against devcloud: the page's own cloud
// calls go through the app scheme with the program's session, and an event
// pushed by the cloud reaches the page through a stream and its channel.
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/fs.hpp"
#include "core/json.hpp"
#include "devcloud_peer.hpp"
#include "gui_probe.hpp"

namespace tovix {
namespace {

using namespace tovix::gui;
using tovix::testing::DevcloudPeer;
namespace bj = boost::json;

// A page value read as JSON (null when the script gave none).
bj::value page_value(platform::AppHandle& app, const std::string& expression) {
  auto v = json::parse(eval(app, "main", expression));
  return v ? *v : bj::value(nullptr);
}

TEST(ApiBridgeGui, ThePageReachesTheCloudWithTheProgramsSessionAndHearsItsEvents) {
  auto cloud = DevcloudPeer::start();
  ASSERT_TRUE(cloud);
  auto dir = std::filesystem::temp_directory_path() / ("tovix-gui-bridge-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(atomic_write(dir / "settings.json", json::write(bj::object{{"server", cloud->url()}})));
  ::setenv("TOVIX_DATA_DIR", dir.c_str(), 1);

  auto checks = [&](platform::AppHandle& app) {
    // The page is up once it has shown what app_info answered.
    ASSERT_TRUE(eventually([&] { return page_value(app, "document.getElementById('app-info')?.dataset.state ?? null") == "ready"; }));
    // The page signs in and asks who it is, as its own code would.
    eval(app, "main", R"JS(
      (async () => {
        const login = await fetch("tovix://localhost/api/auth/login", {
          method: "POST",
          headers: { "content-type": "application/json", "x-tovix-client": "page" },
          body: JSON.stringify({ email: "test@tovix.test", password: "tovix-test" }),
        });
        const me = await fetch("tovix://localhost/api/auth/me");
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
    ASSERT_GE(me.size(), 1u);  // the device link confirms the account with its own /auth/me once signed in
    const auto& lh = login[0].at("headers").as_object();
    EXPECT_EQ(lh.at("x-tovix-client"), "page");
    EXPECT_EQ(lh.at("user-agent"), "Tovix-Linux/1.0.9");
    EXPECT_FALSE(lh.contains("origin"));
    for (const auto& m : me)
      EXPECT_EQ(m.at("headers").at("cookie").as_string(), "tovix_session=" + token) << "the program's session went with the page's call";

    // The page opens a stream over a channel; an event pushed by the cloud arrives.
    eval(app, "main", R"JS(
      window.__events = [];
      const tovix = window.__TOVIX_INTERNALS__;
      const ch = tovix.channel((m) => window.__events.push(m.kind === "message" ? "message:" + m.data : m.kind));
      tovix.invoke("stream_open", { path: "/space/health/stream", channel: { __tovixChannel: ch } })
        .then((id) => { window.__stream = id; }, (e) => { window.__stream = "error: " + e; }); 0)JS");
    EXPECT_TRUE(eventually([&] { return cloud->get("/__dev/streams?path=/api/space/health/stream").at("open") == 1; }, 20s));
    EXPECT_EQ(page_value(app, "window.__stream ?? null"), bj::value(1));
    EXPECT_TRUE(eventually([&] { return page_value(app, "window.__events.length") == 1; }, 10s));
    cloud->post("/__dev/events", bj::object{{"path", "/api/space/health/stream"}, {"data", "你好\n世界"}});
    EXPECT_TRUE(eventually([&] { return page_value(app, "window.__events.length") == 2; }, 10s));
    EXPECT_EQ(page_value(app, "window.__events"), bj::parse(R"(["open","message:你好\n世界"])"));

    // Closed by the page: the connection goes and nothing more arrives.
    eval(app, "main", "window.__TOVIX_INTERNALS__.invoke('stream_close', { id: window.__stream }); 0");
    EXPECT_TRUE(eventually([&] { return cloud->get("/__dev/streams?path=/api/space/health/stream").at("open") == 0; }, 10s));
    EXPECT_EQ(page_value(app, "window.__events.length"), bj::value(2));
  };
  // A failed check ends the checks early; the program ends in any case.
  auto probe = [&](platform::AppHandle& app) {
    checks(app);
    app.exit(0);
  };

  EXPECT_EQ(run_probed(probe, app::default_services()), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tovix
