// The local API bridge against a real devcloud: pages' requests through the
// app scheme's handler on the simulated backend, the headers that cross in
// each direction, the session taken from and given to the cloud, and the
// failures on the way.
#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <future>
#include <typeindex>

#include "app/start/hooks.hpp"
#include "app/state/app_state.hpp"
#include "cloud/api.hpp"
#include "core/block_on.hpp"
#include "core/json.hpp"
#include "core/version.hpp"
#include "platform/protect.hpp"
#include "platform/protect_sim.hpp"
#include "platform/sim.hpp"
#include "test_support/api_bridge_fixture.hpp"
#include "test_support/cloud_session_fixture.hpp"
#include "test_support/devcloud_session.hpp"
#include "test_support/devcloud_streams.hpp"

namespace {

using namespace tovix::testing;
namespace cloud = tovix::cloud;
namespace platform = tovix::platform;
namespace bj = boost::json;
using tovix::block_on;

// Sends page requests through the app scheme to a running devcloud and checks both ends: the
// answer the page gets and the requests the peer recorded. The fixture puts the inherited session
// into the simulated app's state, and `page` goes through `scheme_call` to the registered handler.
// Tests script the peer's reply first, make the call, then read the record back. The session store
// is shared with the bridge, so cookies it takes from the cloud show up there. The failure test
// mostly calls `bridge_call` directly, to choose the session or the thread.
const std::string kApp = "tovix://localhost";
const bj::object kLogin{{"email", "test@tovix.test"}, {"password", "tovix-test"}};

// Builds the error body the pages receive: `detail("x")` gives `{"detail":"x"}`.
std::string detail(std::string_view text) { return tovix::json::write(bj::object{{"detail", text}}); }

// Looks a header up in a request recorded by the peer. The lookup is case-sensitive, so callers
// pass lower-case names; `nullopt` means the header did not arrive, which differs from an empty
// value.
std::optional<std::string> seen_header(const bj::value& request, const char* name) {
  const auto& headers = request.at("headers").as_object();
  auto it = headers.find(name);
  if (it == headers.end()) return std::nullopt;
  return std::string(it->value().as_string());
}

// A request of the page in window `label` to the app scheme, routed by the
// simulated backend; waits for the answer longer than the sim's own helper.
platform::SchemeResponse scheme_call(platform::sim::SimApp& app, const std::string& label, const std::string& method,
                                     const std::string& path, std::vector<platform::Header> headers = {},
                                     std::string body = {}) {
  // The callback shares ownership of the promise because it may still run after the wait below has
  // given up and this function has returned; a local promise would be gone by then.
  auto answer = std::make_shared<std::promise<platform::SchemeResponse>>();
  auto future = answer->get_future();
  app.handle_scheme_request({label, method, kApp + path, std::move(headers), std::move(body)}, true,
                            [answer](platform::SchemeResponse r) { answer->set_value(std::move(r)); });
  // Status 0 is no HTTP status, so an answer that takes over ten seconds fails the caller's status
  // check instead of hanging the test.
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {.status = 0};
  return future.get();
}

class BridgePeer : public DevcloudSession {
 protected:
  void SetUp() override {
    // The base set-up must come first: it provides the session that is copied into the app state
    // next.
    DevcloudSession::SetUp();
    app.states().put(std::type_index(typeid(tovix::app::App)),
                     std::make_shared<tovix::app::App>(tovix::app::App{.session = session}));
    app.register_async_scheme("tovix", tovix::app::serve_app_scheme);
  }

  // A request of the page in window `label` to the app scheme.
  platform::SchemeResponse page(const std::string& label, const std::string& method, const std::string& path,
                                std::vector<platform::Header> headers = {}, std::string body = {}) {
    return scheme_call(app, label, method, path, std::move(headers), std::move(body));
  }
  // Signs in through the cloud API, not the bridge. A failed ASSERT leaves only this helper and
  // the calling test runs on, so the caller checks for the token itself.
  void sign_in() { ASSERT_TRUE(block_on(cloud::api_post_json(session, "/auth/login", kLogin))); }
  platform::sim::SimApp app;
};

TEST_F(BridgePeer, OriginsMethodsAndWindowsDecideWhatReachesTheCloud) {
  // One scripted reply serves all the cases; only the record of requests is cleared between them.
  peer->reply({{"path", "/api/probe"}, {"body", {{"ok", true}}}});
  struct Case {
    const char* window;
    const char* method;
    // `nullopt` sends no Origin header at all. That is accepted for GET and HEAD but refused for
    // POST and DELETE, which must name the app's origin.
    std::optional<std::string> origin;
    const char* path;
    int status;
    bool forwarded;
  } cases[] = {
      {"main", "GET", std::nullopt, "/api/probe", 200, true},
      {"main", "HEAD", std::nullopt, "/api/probe", 200, true},
      {"main", "POST", std::nullopt, "/api/probe", 403, false},
      {"main", "DELETE", std::nullopt, "/api/probe", 403, false},
      {"main", "POST", kApp, "/api/probe", 200, true},
      {"main", "PUT", kApp, "/api/probe", 200, true},
      {"main", "PATCH", kApp, "/api/probe", 200, true},
      {"main", "DELETE", kApp, "/api/probe", 200, true},
      {"main", "PROPFIND", kApp, "/api/probe", 200, true},  // an extension method goes by its name
      {"main", "GET", kApp, "/api/probe?x=1&y=%20", 200, true},
      {"main", "GET", "https://evil.example", "/api/probe", 403, false},
      {"main", "POST", "https://evil.example", "/api/probe", 403, false},
      {"main", "GET", kApp + "/", "/api/probe", 403, false},
      {"main", "GET", "https://evil.example\x01", "/api/probe", 200, true},  // not visible ASCII: no Origin
      {"main", "OPTIONS", kApp, "/api/probe", 204, false},
      {"main", "OPTIONS", "https://evil.example", "/api/probe", 403, false},
      {"main", "GET", kApp, "/api", 404, false},
      {"tray", "GET", std::nullopt, "/api/probe", 200, true},
      {"pet", "POST", kApp, "/api/probe", 200, true},
      {"web", "GET", kApp, "/api/probe", 403, false},
      {"github-auth", "GET", std::nullopt, "/api/probe", 403, false},
      {"apple-auth", "GET", kApp, "/api/probe", 403, false},
      {"mail-auth", "POST", kApp, "/api/probe", 403, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.method + " " + c.path + " from " + c.origin.value_or("(none)"));
    // Empties the peer's record so that the count below concerns this case alone; without it the
    // second forwarded case would find two requests.
    peer->del("/__dev/requests", bj::object{});
    std::vector<platform::Header> headers;
    if (c.origin) headers.emplace_back("Origin", *c.origin);
    auto r = page(c.window, c.method, c.path, headers);
    EXPECT_EQ(r.status, c.status);
    auto seen = peer->requests("/api/probe");
    // An ASSERT, since `seen[0]` is read next and would be out of range if nothing had been
    // forwarded.
    ASSERT_EQ(seen.size(), c.forwarded ? 1u : 0u);
    if (c.forwarded) {
      EXPECT_EQ(seen[0].at("method"), c.method);
      // The recorded path keeps the query as written: `/api/probe?x=1&y=%20` must arrive with
      // `%20` still encoded, though the filter above names only the path.
      EXPECT_EQ(seen[0].at("path"), c.path);
      EXPECT_EQ(seen_header(seen[0], "origin"), std::nullopt) << "the page's Origin stays here";
      // An empty optional never equals `kApp`, so requests without an Origin expect neither
      // header. The origin ending in `\x01` is forwarded too, but also gets no allow-origin back.
      bool app_origin = c.origin == kApp;
      EXPECT_EQ(header_of(r, "access-control-allow-origin"), app_origin ? std::optional(kApp) : std::nullopt);
      EXPECT_EQ(header_of(r, "vary"), app_origin ? std::optional<std::string>("origin") : std::nullopt);
      EXPECT_EQ(r.body, std::string(c.method) == "HEAD" ? "" : R"({"ok":true})");
    }
    // Windows other than the three page windows learn nothing from a refusal beyond the status: no
    // headers and no body.
    if (std::string(c.window) != "main" && std::string(c.window) != "tray" && std::string(c.window) != "pet") {
      EXPECT_TRUE(r.headers.empty());
      EXPECT_EQ(r.body, "");
    }
  }
}

TEST_F(BridgePeer, OnlyTheListedRequestHeadersGoOnAndTheSessionCookieIsTheProgramsOwn) {
  // Without a signed-in session there would be no token to compare with the page's forged cookie.
  sign_in();
  auto token = session->store->current_session_token();
  ASSERT_TRUE(token);
  peer->reply({{"path", "/api/echo"}, {"body", bj::object{}}});
  // Content-Type and Accept-Language are each given twice, the former in different letter case.
  // The expectations below keep the first value: `application/json`, not `text/plain`, and
  // `zh-CN`, not `en`.
  auto r = page("main", "POST", "/api/echo",
                {{"Origin", kApp},
                 {"Content-Type", "application/json"},
                 {"content-type", "text/plain"},
                 {"Accept", "application/json"},
                 {"x-tovix-client", "page/1"},
                 {"Range", "bytes=0-9"},
                 {"If-None-Match", "\"e1\""},
                 {"If-Modified-Since", "Wed, 21 Oct 2026 07:28:00 GMT"},
                 {"Accept-Language", "zh-CN"},
                 {"Accept-Language", "en"},
                 {"Cookie", "tovix_session=forged; other=1"},
                 {"Authorization", "Bearer forged"},
                 {"User-Agent", "PageAgent"},
                 {"Referer", "tovix://localhost/index.html"},
                 {"X-Other", "1"}},
                R"({"a":1})");
  ASSERT_EQ(r.status, 200);
  auto seen = peer->requests("/api/echo");
  ASSERT_EQ(seen.size(), 1u);
  // A value must arrive exactly as written; `nullopt` means the header must not arrive. The cookie
  // is compared whole, so the page's `other=1` has to be gone as well as its forged token.
  struct Want {
    const char* name;
    std::optional<std::string> value;
  } want[] = {
      {"content-type", "application/json"},
      {"accept", "application/json"},
      {"x-tovix-client", "page/1"},
      {"range", "bytes=0-9"},
      {"if-none-match", "\"e1\""},
      {"if-modified-since", "Wed, 21 Oct 2026 07:28:00 GMT"},
      {"accept-language", "zh-CN"},
      {"cookie", "tovix_session=" + *token},
      {"user-agent", "Tovix-Linux/" + std::string(tovix::kVersion)},
      {"authorization", std::nullopt},
      {"origin", std::nullopt},
      {"referer", std::nullopt},
      {"x-other", std::nullopt},
  };
  for (const auto& w : want) EXPECT_EQ(seen_header(seen[0], w.name), w.value) << w.name;
  EXPECT_EQ(seen[0].at("body"), R"({"a":1})");
}

TEST_F(BridgePeer, OnlyTheListedResponseHeadersComeBackAndSetCookieStaysInTheSession) {
  const std::map<std::string, std::string> copied = {
      {"content-type", "application/problem+json"},
      {"content-disposition", "attachment; filename=\"x.txt\""},
      {"cache-control", "no-store"},
      {"etag", "\"v2\""},
      {"last-modified", "Wed, 21 Oct 2026 07:28:00 GMT"},
      {"content-range", "bytes 0-9/20"},
      {"accept-ranges", "bytes"},
  };
  // None of these may reach the page as sent: the cookies go to the session, `x-secret` is
  // dropped, and the cloud's `*` gives way to the page's own origin.
  bj::object sent{{"set-cookie", bj::array{"tovix_session=NEW; Path=/; HttpOnly", "other=2"}},
                  {"x-secret", "s"},
                  {"access-control-allow-origin", "*"}};
  for (const auto& [name, value] : copied) sent[name] = value;
  // The 401 is deliberate: an error answer must pass through with its status and body, and its
  // cookies must still be stored.
  peer->reply({{"path", "/api/files/x"}, {"status", 401}, {"text", R"({"detail":"要先登录"})"}, {"headers", sent}});
  // Read before the call, because the last check compares against it: one new token must raise the
  // generation by exactly one.
  auto g = session->store->token_watch().get().generation;
  auto r = page("main", "GET", "/api/files/x", {{"origin", kApp}});
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.body, R"({"detail":"要先登录"})");
  std::map<std::string, std::string> got(r.headers.begin(), r.headers.end());
  // Building the map drops repeated names, so a smaller map than header list means that some
  // header came back twice.
  EXPECT_EQ(got.size(), r.headers.size()) << "each header once";
  auto want = copied;
  want.insert({{"access-control-allow-origin", kApp},
               {"access-control-expose-headers", "content-disposition"},
               {"vary", "origin"}});
  // Comparing the whole map catches extra headers too, so a newly copied one must be added to the
  // lists above.
  EXPECT_EQ(got, want);
  EXPECT_EQ(session->store->current_session_token(), "NEW");
  EXPECT_EQ(session->store->cookies().at("other"), "2");
  EXPECT_EQ(session->store->token_watch().get().generation, g + 1) << "the watchers see the sign-in";
}

TEST_F(BridgePeer, APageSignsInAndOutThroughTheBridge) {
  auto in = page("main", "POST", "/api/auth/login", {{"origin", kApp}, {"content-type", "application/json"}},
                 tovix::json::write(kLogin));
  ASSERT_EQ(in.status, 200);
  EXPECT_EQ(bj::parse(in.body).at("slug"), "test");
  // The page sees the account but not the cookie; the token is looked up in the store instead.
  EXPECT_EQ(header_of(in, "set-cookie"), std::nullopt);
  auto token = session->store->current_session_token();
  ASSERT_TRUE(token);
  // Signing in also writes the session to disk, and the sign-out below must remove that file along
  // with the token in memory.
  EXPECT_TRUE(dir.exists("session.bin"));

  // The page sends no cookie here, so the answer shows that the bridge attached the stored session
  // by itself.
  auto me = page("main", "GET", "/api/auth/me");
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(bj::parse(me.body).at("slug"), "test");
  EXPECT_EQ(me.body.find(*token), std::string::npos);

  auto out = page("main", "POST", "/api/auth/logout", {{"origin", kApp}});
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(session->store->current_session_token(), std::nullopt);
  EXPECT_FALSE(dir.exists("session.bin"));
}

TEST_F(BridgePeer, LargeBodiesArriveWhole) {
  peer->reply({{"path", "/api/upload"}, {"status", 204}});
  // The body is 5 × 1,048,576 = 5,242,880 bytes. The differing last byte makes a lost or misplaced
  // end visible among otherwise equal characters.
  std::string body(5 * 1024 * 1024, 'x');
  body.back() = 'z';
  auto r = page("main", "PUT", "/api/upload", {{"origin", kApp}, {"content-type", "application/octet-stream"}}, body);
  EXPECT_EQ(r.status, 204);
  auto seen = peer->requests("/api/upload");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].at("body").as_string(), body);
}

TEST_F(BridgePeer, AHeaderWithALineBreakIsNeverSent) {
  peer->reply({{"path", "/api/probe"}, {"body", bj::object{}}});
  // `accept` is on the list of forwarded headers, so its line break would reach the request. The
  // whole call fails with 502 and the peer records nothing, rather than the header being trimmed
  // or split.
  auto injected = page("main", "GET", "/api/probe", {{"origin", kApp}, {"accept", "text/html\r\nx-injected: 1"}});
  EXPECT_EQ(injected.status, 502);
  EXPECT_EQ(injected.body, detail(cloud::kCloudUnreachable));
  EXPECT_TRUE(peer->requests("/api/probe").empty());
  // A header that is not passed on does not matter.
  auto other = page("main", "GET", "/api/probe", {{"origin", kApp}, {"x-other", "a\r\nx-injected: 1"}});
  EXPECT_EQ(other.status, 200);
  auto seen = peer->requests("/api/probe");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen_header(seen[0], "x-injected"), std::nullopt);
}

TEST_F(BridgePeer, FailuresOnTheWayToTheCloud) {
  // The ordinary client's time-out, shortened.
  auto engine = cloud::HttpEngine::create().value();
  // Works on a copy of the options, so the fixture's session keeps its usual limit. At 300 ms
  // against a reply delayed by 5000 ms, the time-out comes well first.
  auto quick_options = session->client.options();
  quick_options.total_timeout = std::chrono::milliseconds(300);
  // The new session shares the store and the stream client with the fixture's and differs only in
  // its ordinary client.
  auto quick = std::make_shared<cloud::ApiSession>(session->store, cloud::HttpClient(engine, quick_options),
                                                   session->stream_client);
  peer->reply({{"path", "/api/slow"}, {"delayMs", 5000}});
  auto slow = bridge_call(
      quick, {.window = "main", .method = "GET", .uri = kApp + "/api/slow", .headers = {{"origin", kApp}}, .body = {}});
  EXPECT_EQ(slow.status, 502);
  EXPECT_EQ(slow.body, detail(cloud::kCloudTooSlow));
  // Failure answers carry the allow-origin header as well; without it a page that sent an Origin
  // could not read the detail text under CORS rules.
  EXPECT_EQ(header_of(slow, "access-control-allow-origin"), kApp);

  peer->reply({{"path", "/api/reset"}, {"reset", true}});
  auto reset =
      bridge_call(session, {.window = "main", .method = "GET", .uri = kApp + "/api/reset", .headers = {}, .body = {}});
  EXPECT_EQ(reset.status, 502);
  EXPECT_EQ(reset.body, detail(cloud::kCloudUnreachable));
  EXPECT_EQ(header_of(reset, "access-control-allow-origin"), std::nullopt);

  // A body that breaks off: the cloud's status and headers, no body.
  auto broken = std::async(std::launch::async, [this] {
    return bridge_call(session, {.window = "main",
                                 .method = "GET",
                                 .uri = kApp + "/api/feed",
                                 .headers = {{"accept", "text/event-stream"}},
                                 .body = {}});
  });
  // The drop must wait until the peer has the stream open, otherwise there would be nothing to
  // write to or cut.
  ASSERT_TRUE(streams_open(*peer, "/api/feed", 1));
  peer->post("/__dev/streams/write", bj::object{{"path", "/api/feed"}, {"text", "data: half"}, {"then", "drop"}});
  auto r = broken.get();
  EXPECT_EQ(r.status, 200);
  // The half event that did arrive is discarded, so a 200 with an empty body can mean that the
  // transfer broke.
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(header_of(r, "content-type"), "text/event-stream");
  EXPECT_EQ(header_of(r, "cache-control"), "no-cache");
}

TEST_F(BridgePeer, BeforeTheSetUpStepThereIsNoBridge) {
  // A second app with the scheme registered but no app state put in; the fixture's own app is not
  // used.
  platform::sim::SimApp bare;
  bare.register_async_scheme("tovix", tovix::app::serve_app_scheme);
  auto r = scheme_call(bare, "main", "GET", "/api/probe");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.body, R"({"detail":"本地接口还没接上"})");
  // Called without a path, this looks at the peer's whole record, so no request of any kind may
  // have gone out.
  EXPECT_TRUE(peer->requests().empty());
}

}  // namespace
