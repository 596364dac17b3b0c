// The local API bridge's own answers: origin and method checks, preflights,
// paths outside /api/, addresses that are no URL and a cloud that cannot be
// reached. The session's server is a closed loopback port, so a request that
// were forwarded by mistake would answer 502.
#include <gtest/gtest.h>

#include "cloud/api.hpp"
#include "core/json.hpp"
#include "platform/protect.hpp"
#include "platform/protect_sim.hpp"
#include "test_support/api_bridge_fixture.hpp"
#include "test_support/cloud_session_fixture.hpp"

namespace {

using namespace tovix::testing;
namespace cloud = tovix::cloud;
namespace platform = tovix::platform;

// Writes the expected error body, {"detail": text}, so that tests can compare whole bodies.
std::string detail(std::string_view text) { return tovix::json::write(boost::json::object{{"detail", text}}); }

// Gives each test its own directory, settings and session, so that no cookie or address carries
// over from one test to the next.
class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    // The simulated protection is shared by the whole process, so it is reset before load_session
    // takes it.
    platform::sim::reset_protection();
    settings->server = "http://127.0.0.1:9";
    session = *cloud::load_session(settings_in(dir.path, settings), platform::data_protection());
  }
  // Sends one request as the window "main" with an empty body; only the method, the address and
  // the headers vary.
  platform::SchemeResponse call(std::string method, std::string uri, std::vector<platform::Header> headers = {}) {
    return bridge_call(session, {.window = "main",
                                 .method = std::move(method),
                                 .uri = std::move(uri),
                                 .headers = std::move(headers),
                                 .body = {}});
  }

  TempDir dir;
  // Shared with the session, so a test can change the server address after loading and the next
  // request sees it.
  std::shared_ptr<MemorySettings> settings = std::make_shared<MemorySettings>();
  std::shared_ptr<cloud::ApiSession> session;
};

TEST(AppOrigin, MatchesTheOriginOfThePagesByteForByte) {
  EXPECT_TRUE(cloud::is_app_origin("tovix://localhost"));
  // Near misses of the one accepted text: a final slash, other case, a port, another scheme, a
  // trailing space. Nothing is normalised before comparing, and "null" and the empty text are
  // refused too.
  for (const char* other : {"", "tovix://localhost/", "TOVIX://localhost", "tovix://LOCALHOST", "tovix://localhost:80",
                            "http://localhost", "https://localhost", "tovix://localhost ", "null"})
    EXPECT_FALSE(cloud::is_app_origin(other)) << other;
}

// The 403 rows pair a missing or foreign origin with a path under /api/; the 404 rows pass the
// origin check and fail on the path. A GET without an origin gets as far as the path check, while
// POST, PUT and the unknown method BREW do not. "/api" without a further slash is outside, and so
// is "/api/x" when it stands in the query.
TEST_F(Bridge, RefusesForeignOriginsAndPathsOutsideTheApi) {
  const std::string app = "tovix://localhost";
  struct Case {
    const char* method;
    // nullopt sends no Origin header at all, which is not the same as an empty one.
    std::optional<std::string> origin;
    const char* uri;
    int status;
    std::string_view detail;
  } cases[] = {
      {"POST", std::nullopt, "tovix://localhost/api/auth/logout", 403, cloud::kForeignOrigin},
      {"PUT", std::nullopt, "tovix://localhost/api/x", 403, cloud::kForeignOrigin},
      {"BREW", std::nullopt, "tovix://localhost/api/x", 403, cloud::kForeignOrigin},
      {"GET", "https://evil.example", "tovix://localhost/api/auth/me", 403, cloud::kForeignOrigin},
      {"HEAD", "tovix://localhost/", "tovix://localhost/api/auth/me", 403, cloud::kForeignOrigin},
      {"GET", "TOVIX://localhost", "tovix://localhost/api/auth/me", 403, cloud::kForeignOrigin},
      {"OPTIONS", "https://evil.example", "tovix://localhost/api/x", 403, cloud::kForeignOrigin},
      // An Origin with bytes outside visible ASCII counts as none: a changing method is refused.
      {"POST", "tovix://localhost\r\nx: 1", "tovix://localhost/api/x", 403, cloud::kForeignOrigin},
      {"POST", "tovix://localhost\xC3\xA9", "tovix://localhost/api/x", 403, cloud::kForeignOrigin},
      {"GET", app, "tovix://localhost/api", 404, cloud::kNoSuchPath},
      {"GET", app, "tovix://localhost/apix/y", 404, cloud::kNoSuchPath},
      {"POST", app, "tovix://localhost", 404, cloud::kNoSuchPath},
      {"GET", app, "tovix://localhost?/api/x", 404, cloud::kNoSuchPath},
      {"GET", std::nullopt, "tovix://localhost/ap", 404, cloud::kNoSuchPath},
  };
  for (const auto& c : cases) {
    std::vector<platform::Header> headers;
    // Spelled "Origin" here and "origin" in the preflight test, so the lookup has to ignore case.
    if (c.origin) headers.emplace_back("Origin", *c.origin);
    auto r = call(c.method, c.uri, headers);
    SCOPED_TRACE(std::string(c.method) + " " + c.uri + " from " + c.origin.value_or("(none)"));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, detail(c.detail));
    EXPECT_EQ(header_of(r, "content-type"), "application/json");
    // Only an app origin is told it may read the answer.
    EXPECT_EQ(header_of(r, "access-control-allow-origin"),
              c.origin && *c.origin == app ? std::optional<std::string>(app) : std::nullopt);
  }
}

// A 204 here shows that nothing was forwarded, as the session's server would give a 502. A
// preflight without a usable origin is still answered, but with an empty allow-origin, whereas a
// readable foreign origin gets the 403 of the test above.
TEST_F(Bridge, AnswersPreflightsWithoutTheCloud) {
  struct Case {
    std::optional<std::string> origin;
    std::string allow;
  } cases[] = {{"tovix://localhost", "tovix://localhost"}, {std::nullopt, ""}, {"tovix://local\x01host", ""}};
  for (const auto& c : cases) {
    std::vector<platform::Header> headers;
    if (c.origin) headers.emplace_back("origin", *c.origin);
    auto r = call("OPTIONS", "tovix://localhost/api/space/files", headers);
    EXPECT_EQ(r.status, 204);
    EXPECT_EQ(r.body, "");
    // The whole list is compared, so the order of the headers counts and an extra one fails the
    // test.
    EXPECT_EQ(r.headers,
              (std::vector<platform::Header>{{"access-control-allow-origin", c.allow},
                                             {"access-control-allow-methods", "GET, POST, PUT, PATCH, DELETE"},
                                             {"access-control-allow-headers", "content-type, x-tovix-client, range"},
                                             {"access-control-max-age", "600"}}));
  }
}

TEST_F(Bridge, AnAddressThatIsNoUrlAnswers400WithTheParsersText) {
  settings->server = "";
  // The expected text comes from api_url itself, so the test holds whatever wording the URL parser
  // uses.
  auto expected = cloud::api_url(*session->store, "/api/auth/me");
  ASSERT_FALSE(expected);
  auto r = call("GET", "tovix://localhost/api/auth/me");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, detail(expected.error().message));
}

// The request passes the origin and path checks and fails only on connecting. The app origin is
// allowed to read this answer as well, so the page can show the reason.
TEST_F(Bridge, ACloudThatCannotBeReachedAnswers502) {
  auto r = call("GET", "tovix://localhost/api/auth/me", {{"origin", "tovix://localhost"}});
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(r.body, detail(cloud::kCloudUnreachable));
  EXPECT_EQ(header_of(r, "access-control-allow-origin"), "tovix://localhost");
}

}  // namespace
