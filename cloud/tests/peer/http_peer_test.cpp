// The program's HTTP client and cloud calls against a real devcloud on a free
// loopback port.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <chrono>
#include <future>

#include "cloud/api.hpp"
#include "core/block_on.hpp"
#include "core/version.hpp"
#include "platform/protect.hpp"
#include "platform/protect_sim.hpp"
#include "test_support/cloud_session_fixture.hpp"
#include "test_support/devcloud_peer.hpp"
#include "test_support/devcloud_session.hpp"

namespace {

using namespace tovix::testing;
namespace cloud = tovix::cloud;
namespace bj = boost::json;
namespace url = tovix::url;
using tovix::block_on;
using Clock = std::chrono::steady_clock;

// Used on both sides: the tests post this object, and the sign-in test compares the body the peer
// recorded with it. The peer has to accept this pair, since most tests here start from a
// successful sign-in.
const bj::object kLogin{{"email", "test@tovix.test"}, {"password", "tovix-test"}};

// Turns the asynchronous client calls into blocking ones, so that each test reads as a plain
// sequence. `get` and `post` take a path without the `/api` prefix, as in `get("/case")` for the
// canned reply at `/api/case`, while `fetch` takes a full URL and any client, which lets a test
// leave the session's own server or use other time-outs.
class CloudHttp : public DevcloudSession {
 protected:
  tovix::Result<bj::value> get(const std::string& path) { return block_on(cloud::api_get(session, path)); }
  tovix::Result<bj::value> post(const std::string& path, bj::value body = bj::object{}) {
    return block_on(cloud::api_post_json(session, path, std::move(body)));
  }
  // The callback holds `done` by reference, and waiting on the future before returning keeps it
  // alive until the result is in. There is no time limit here: the wait ends when the client
  // reports a result, so a client that never called back would hang the test.
  tovix::Result<cloud::HttpResponse> fetch(const cloud::HttpClient& client, cloud::HttpRequest request) {
    std::promise<tovix::Result<cloud::HttpResponse>> done;
    client.fetch(std::move(request), {}, [&](tovix::Result<cloud::HttpResponse> r) { done.set_value(std::move(r)); });
    return done.get_future().get();
  }
  std::string header_of(const bj::value& request, const char* name) {
    const auto& headers = request.at("headers").as_object();
    auto it = headers.find(name);
    return it == headers.end() ? std::string("<none>") : std::string(it->value().as_string());
  }
};

TEST_F(CloudHttp, SignsInThroughTheClientAndSendsTheCookieBackOnlyToTheServer) {
  auto me = post("/auth/login", kLogin);
  ASSERT_TRUE(me) << me.error().message;
  EXPECT_EQ(me->at("slug"), "test");
  // Kept to check two things later: that the next API request carries exactly this value, and that
  // the foreign answer did not replace it.
  auto token = session->store->current_session_token();
  ASSERT_TRUE(token);
  EXPECT_TRUE(dir.exists("session.bin"));

  // The server recognising the user shows that the cookie was really sent, not just stored.
  auto again = get("/auth/me");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->at("slug"), "test");

  // The same devcloud under another name is another origin: no cookie goes there,
  // and what it sets is not taken.
  peer->reply(
      {{"path", "/api/elsewhere"}, {"headers", {{"set-cookie", "tovix_session=stolen"}}}, {"body", bj::object{}}});
  // Goes through the session's own client, so the cookie store is in play; only the host name in
  // the URL differs.
  auto foreign = fetch(session->client, {.url = "http://localhost:" + std::to_string(peer->port()) + "/api/elsewhere"});
  ASSERT_TRUE(foreign) << foreign.error().message;
  EXPECT_EQ(session->store->current_session_token(), token);

  // Requests come in the order they were made: the sign-in, `/auth/me`, then the foreign one. The
  // count must stop the test if wrong, since the lines below index into the list.
  auto seen = peer->requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(header_of(seen[0], "cookie"), "<none>");
  EXPECT_EQ(header_of(seen[1], "cookie"), "tovix_session=" + *token);
  EXPECT_EQ(header_of(seen[2], "cookie"), "<none>");
  // The foreign request is left out, as these headers are only checked on calls made through the
  // API functions.
  for (const auto& r : {seen[0], seen[1]}) {
    EXPECT_EQ(header_of(r, "x-tovix-client"), fmt::format("linux/{}+{}", tovix::kVersion, tovix::kBuildId));
    EXPECT_EQ(header_of(r, "user-agent"), "Tovix-Linux/" + std::string(tovix::kVersion));
    EXPECT_EQ(header_of(r, "accept"), "*/*");
  }
  EXPECT_EQ(header_of(seen[0], "content-type"), "application/json");
  // Compares parsed values rather than text, so key order and spacing in the sent body do not
  // matter.
  EXPECT_EQ(bj::parse(std::string(seen[0].at("body").as_string())), bj::value(kLogin));
}

TEST_F(CloudHttp, TheCloudSigningOutDeletesTheSession) {
  ASSERT_TRUE(post("/auth/login", kLogin));
  // Read after the sign-in, so that only the sign-out lies between this number and the one
  // compared below.
  auto g = session->store->token_watch().get().generation;
  auto out = post("/auth/logout");
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(session->store->current_session_token(), std::nullopt);
  // Exactly one step: the sign-out must reach those who watch the token as a single change, not as
  // several.
  EXPECT_EQ(session->store->token_watch().get().generation, g + 1);
  EXPECT_FALSE(dir.exists("session.bin"));
}

TEST_F(CloudHttp, AnswersBecomeValuesOrErrorTexts) {
  // One canned answer and what the call must make of it. `value` decides the branch: if set, the
  // call must succeed with it, otherwise `error` and `code` are compared. A `bj::value(nullptr)`
  // is a set value holding JSON null, not a missing one, so POST 204 expects success with null.
  struct Case {
    const char* method;
    int status;
    std::optional<std::string> text;  // raw body; nullopt: none
    std::optional<bj::value> value;   // expected value; nullopt: expect `error`
    std::string error;
    std::string_view code = cloud::kApiStatus;
  } cases[] = {
      {"GET", 200, R"({"slug":"x"})", bj::value(bj::object{{"slug", "x"}}), ""},
      {"GET", 401, R"({"detail":"Not authenticated"})", std::nullopt, "HTTP 401"},
      {"GET", 503, "down", std::nullopt, "HTTP 503"},
      {"GET", 302, std::nullopt, std::nullopt, "HTTP 302"},  // redirects are not followed
      {"POST", 204, std::nullopt, bj::value(nullptr), ""},
      {"POST", 200, "not json", bj::value(nullptr), ""},
      {"POST", 200, R"([1,2])", bj::value(bj::array{1, 2}), ""},
      {"POST", 500, R"({"detail":"x"})", std::nullopt, "HTTP 500"},
      // The server will not take the request as it is: sending it again is of no use.
      {"POST", 400, R"({"detail":"x"})", std::nullopt, "HTTP 400", cloud::kApiRefused},
      {"POST", 422, R"({"detail":"x"})", std::nullopt, "HTTP 422", cloud::kApiRefused},
  };
  for (const auto& c : cases) {
    // Forgets the previous case's canned reply and recorded requests; without it the count of one
    // at the end of the loop would fail from the second case on.
    peer->post("/__dev/reset", bj::object{});
    bj::object canned{{"method", c.method}, {"path", "/api/case"}, {"status", c.status}};
    if (c.text) canned["text"] = *c.text;
    // Gives the client a real place to go. If it followed the redirect, the peer would record a
    // second request and the count below would be 2.
    if (c.status == 302) canned["headers"] = bj::object{{"location", peer->url() + "/api/elsewhere"}};
    peer->reply(canned);
    auto r = std::string(c.method) == "GET" ? get("/case") : post("/case");
    std::string label = std::string(c.method) + " " + std::to_string(c.status);
    if (c.value) {
      ASSERT_TRUE(r) << label << ": " << r.error().message;
      EXPECT_EQ(*r, *c.value) << label;
    } else {
      ASSERT_FALSE(r) << label;
      EXPECT_EQ(r.error().message, c.error) << label;
      EXPECT_EQ(r.error().code, c.code) << label;
    }
    EXPECT_EQ(peer->requests().size(), 1u) << label << ": one request, no retry, no redirect";
  }

  // A GET with a successful status but a body that is no JSON is an error, unlike the POST "not
  // json" row above, which yields null. It stands outside the table because only the code is
  // compared, not the message.
  peer->reply({{"method", "GET"}, {"path", "/api/case"}, {"text", "<html>"}});
  auto bad = get("/case");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, cloud::kApiJson);
}

// Each failure comes after a sign-in, so there is a token in memory and a file on disk that a
// careless error path could lose.
TEST_F(CloudHttp, TransportFailuresAreErrorValuesAndLeaveTheSessionAlone) {
  ASSERT_TRUE(post("/auth/login", kLogin));
  auto token = session->store->current_session_token();
  // The bytes on disk before any failure, compared again after the oversized answer.
  auto sealed = dir.read("session.bin");

  peer->reply({{"path", "/api/reset"}, {"reset", true}});
  auto reset = get("/reset");
  ASSERT_FALSE(reset);
  EXPECT_EQ(reset.error().code, cloud::kHttpTransport) << reset.error().message;

  // The header value is over 200 * 1024 = 204800 bytes long. The call must fail as a whole, and
  // the cookie inside that header must reach neither the store in memory nor the file.
  peer->reply({{"path", "/api/giant"}, {"headers", {{"set-cookie", "tovix_session=" + std::string(200 * 1024, 'g')}}}});
  auto giant = get("/giant");
  ASSERT_FALSE(giant);
  EXPECT_EQ(session->store->current_session_token(), token);
  EXPECT_EQ(dir.read("session.bin"), sealed);

  // A port where nobody listens: the devcloud of a finished test.
  int closed_port;
  {
    // The inner block ends this second peer before the port is used. The port has to be read while
    // the peer still exists, and the connection is then refused, which has its own code,
    // `kHttpConnect`, apart from `kHttpTransport` for a connection that breaks later.
    auto gone = DevcloudPeer::start();
    ASSERT_NE(gone, nullptr);
    closed_port = gone->port();
  }
  auto nobody = fetch(session->client, {.url = "http://127.0.0.1:" + std::to_string(closed_port) + "/api/auth/me"});
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.error().code, cloud::kHttpConnect) << nobody.error().message;
  EXPECT_EQ(session->store->current_session_token(), token);
}

TEST_F(CloudHttp, TheTotalTimeOutEndsOrdinaryCallsButNotStreams) {
  // A separate client is needed for a short limit; it shares the session's cookie store but runs
  // on its own engine.
  auto engine = *cloud::HttpEngine::create();
  cloud::HttpClientOptions quick{
      .user_agent = "t", .total_timeout = std::chrono::milliseconds(300), .cookies = session->store};
  cloud::HttpClient client(engine, quick);
  // The delay of 1200 ms lies well past the 300 ms limit, and the 1100 ms bound below lies before
  // the delay ends. A call that returns within that bound was therefore ended by the limit, not by
  // the late answer. The same canned reply also serves the second request.
  peer->reply({{"path", "/api/slow"}, {"delayMs", 1200}, {"body", {{"ok", true}}}});

  auto t0 = Clock::now();
  auto late = fetch(client, {.url = peer->url() + "/api/slow"});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().code, cloud::kHttpTimeout) << late.error().message;
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1100));

  // The stream client must sit out the whole delay and still hand over the complete answer.
  auto streamed = fetch(session->stream_client, {.url = peer->url() + "/api/slow"});
  ASSERT_TRUE(streamed) << streamed.error().message;
  EXPECT_EQ(streamed->head.status, 200);
  EXPECT_EQ(streamed->body, R"({"ok":true})");
}

TEST_F(CloudHttp, ASignOutThatHangsIsAbandonedAtItsLimit) {
  ASSERT_TRUE(post("/auth/login", kLogin));
  // The answer would come after 30 s, the limit is 300 ms, and the test allows 3 s, so a slow
  // machine passes but a call that waits for the answer does not.
  peer->reply({{"method", "POST"}, {"path", "/api/auth/logout"}, {"delayMs", 30000}});
  auto t0 = Clock::now();
  auto r = block_on(cloud::logout_request(session, bj::object{}, std::chrono::milliseconds(300)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, cloud::kHttpTimeout);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3));
  // Running into the limit must not lead to a second attempt.
  EXPECT_EQ(peer->requests("/api/auth/logout").size(), 1u);

  // Removes the delayed reply, so that devcloud itself answers the next sign-out, which then runs
  // with the default limit.
  peer->post("/__dev/reset", bj::object{});
  auto quick = block_on(cloud::logout_request(session, bj::object{}));
  ASSERT_TRUE(quick) << quick.error().message;
  EXPECT_EQ(session->store->current_session_token(), std::nullopt) << "devcloud's answer deletes the cookie";
}

TEST_F(CloudHttp, StreamsDeliverTheBodyPieceByPieceUntilCancelled) {
  // The callbacks reach these locals by reference. The test waits for `ended` before it returns,
  // so that the transfer is over while they still exist.
  std::promise<int> opened;
  std::promise<std::string> first;
  std::promise<tovix::Status> ended;
  bool first_set = false;
  auto transfer = session->stream_client.start(
      {.url = peer->url() + "/api/space/health/stream", .headers = {{"accept", "text/event-stream"}}},
      {.on_head =
           [&](const cloud::HttpHead& h) {
             opened.set_value(h.status);
             return true;
           },
       .on_data =
           [&](std::string_view chunk) {
             // The body may arrive in several pieces, but a promise can be set only once; a second
             // `set_value` would throw inside the callback.
             if (!first_set) first.set_value(std::string(chunk));
             first_set = true;
             return true;
           },
       .on_done = [&](tovix::Status s) { ended.set_value(std::move(s)); }});
  // Waiting for the head comes first: an event pushed before the stream is open would have no
  // receiver, and `delivered` would not be 1.
  EXPECT_EQ(opened.get_future().get(), 200);
  EXPECT_EQ(
      peer->post("/__dev/events", bj::object{{"path", "/api/space/health/stream"}, {"data", "hi"}}).at("delivered"), 1);
  // The client passes on the raw bytes of the stream, including the "data: " prefix and the empty
  // line; splitting them into events is not its work.
  EXPECT_EQ(first.get_future().get(), "data: hi\n\n");
  // The stream has no end of its own here. Cancelling must still lead to `on_done`, with an error
  // rather than a normal end.
  transfer->cancel();
  auto end = ended.get_future().get();
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().code, cloud::kHttpCancelled);
}

}  // namespace
