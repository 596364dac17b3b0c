// Cloud API pieces that need no cloud: addresses, the server-address check,
// the client's identity and the requests it refuses to send.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <future>

#include "cloud/api.hpp"
#include "core/version.hpp"
#include "platform/protect.hpp"
#include "platform/protect_sim.hpp"
#include "test_support/cloud_session_fixture.hpp"

namespace {

using namespace tovix::testing;
namespace cloud = tovix::cloud;
namespace url = tovix::url;

// The expected texts are built from the version constants, so a new version needs no change here.
TEST(ClientIdentity, NamesThisSystemVersionAndBuild) {
  EXPECT_EQ(cloud::client_header_value(), fmt::format("linux/{}+{}", tovix::kVersion, tovix::kBuildId));
  EXPECT_EQ(cloud::client_user_agent(), "Tovix-Linux/" + std::string(tovix::kVersion));
}

// Each test loads a fresh session from its own directory; the settings stay shared with it, so a
// test can change the address afterwards.
class Api : public ::testing::Test {
 protected:
  void SetUp() override {
    tovix::platform::sim::reset_protection();
    settings->server = "http://127.0.0.1:9";
    session = *cloud::load_session(settings_in(dir.path, settings), tovix::platform::data_protection());
  }
  // Signs in the way a server answer does. The URL must have the origin of the store's current
  // base, or the cookie is dropped and the assertion fails.
  void sign_in() {
    session->store->store_response_cookies({"tovix_session=T"}, *url::parse(settings->server + "/"));
    ASSERT_TRUE(session->store->current_session_token());
  }

  TempDir dir;
  std::shared_ptr<MemorySettings> settings = std::make_shared<MemorySettings>();
  std::shared_ptr<cloud::ApiSession> session;
};

// An event stream stays open as long as the server likes, so only connecting is limited there;
// nullopt stands for no total limit.
TEST_F(Api, TheOrdinaryClientStopsAfter180SecondsTheStreamClientNever) {
  EXPECT_EQ(session->client.options().total_timeout, std::chrono::seconds(180));
  EXPECT_EQ(session->stream_client.options().total_timeout, std::nullopt);
  for (const auto* c : {&session->client, &session->stream_client}) {
    EXPECT_EQ(c->options().connect_timeout, std::chrono::seconds(15));
    EXPECT_EQ(c->options().user_agent, "Tovix-Linux/" + std::string(tovix::kVersion));
    // Compares pointers: both clients must use the very store that the session holds, or a sign-in
    // would reach only one of them.
    EXPECT_EQ(c->options().cookies, session->store);
  }
}

// api_url reads the setting at each call, so changing it is enough and the session is not loaded
// again. A path in the setting is kept in front: "/base" and "/api/x?q=1" give "/base/api/x?q=1".
TEST_F(Api, AddressesAreTheServerSettingFollowedByThePath) {
  settings->server = "https://h.example";
  EXPECT_EQ(cloud::api_url(*session->store, "/api/auth/me")->href(), "https://h.example/api/auth/me");
  settings->server = "https://h.example/base";
  EXPECT_EQ(cloud::api_url(*session->store, "/api/x?q=1")->href(), "https://h.example/base/api/x?q=1");
  settings->server = "no server";
  auto bad = cloud::api_url(*session->store, "/api/auth/me");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, cloud::kApiUrl);
  EXPECT_FALSE(bad.error().message.empty());
}

TEST_F(Api, ServerAddressCheckNormalisesStoresAndSignsOut) {
  struct Case {
    std::string in;
    std::optional<std::string> stored;  // nullopt: refused with `error`
    std::string error;
  } cases[] = {
      {"  HTTPS://H.Example///  ", "https://h.example", ""},
      {"\xE3\x80\x80https://h.example/path/\t", "https://h.example/path", ""},
      {"https://h.example:8443/", "https://h.example:8443", ""},
      {"https://h.example:443", "https://h.example", ""},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080", ""},
      {"http://localhost:3000", "http://localhost:3000", ""},
      {"ftp://h.example", std::nullopt, "地址要以 https:// 开头"},
      {"mailto:a@h.example", std::nullopt, "地址要以 https:// 开头"},
      {"http://h.example", std::nullopt, "地址要以 https:// 开头"},  // plain http only to this machine
      {"http://10.0.0.1:8080", std::nullopt, "地址要以 https:// 开头"},
      {"not a url", std::nullopt, "地址不对"},
      {"https://", std::nullopt, "地址不对"},
      {"", std::nullopt, "地址不对"},
  };
  for (const auto& c : cases) {
    settings->server = "http://127.0.0.1:9";
    // An accepted row moves the store to another server, so both the setting and the base go back
    // before sign_in, whose cookie would otherwise be refused.
    session->store->set_server_base(url::parse(settings->server));
    sign_in();
    // The counter runs on over all rows, so each row compares with its own starting value.
    int saves = settings->saves;
    auto r = cloud::check_server_address(*session, c.in);
    if (c.stored) {
      ASSERT_TRUE(r) << c.in << ": " << r.error().message;
      EXPECT_EQ(*r, *c.stored) << c.in;
      EXPECT_EQ(settings->server, *c.stored) << c.in;
      EXPECT_EQ(settings->saves, saves + 1) << c.in;
      EXPECT_EQ(session->store->current_session_token(), std::nullopt) << c.in << ": every accepted address signs out";
      // The store must follow the new address at once, or the next sign-in there would have its
      // cookie dropped.
      EXPECT_TRUE(session->store->is_server_origin(*url::parse(*c.stored + "/api/x"))) << c.in;
    } else {
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(r.error().message, c.error) << c.in;
      EXPECT_EQ(settings->saves, saves) << c.in;
      EXPECT_TRUE(session->store->current_session_token()) << c.in << ": a refused address keeps the session";
    }
  }
}

// Signing out does not depend on the address being different.
TEST_F(Api, TheSameAddressAgainStillSignsOut) {
  sign_in();
  ASSERT_TRUE(cloud::check_server_address(*session, settings->server));
  EXPECT_EQ(session->store->current_session_token(), std::nullopt);
}

// Port 9 has no server, so a request that did go out would fail as well; the code kHttpRequest is
// what shows that it was refused beforehand. The rows cover the scheme, an unreadable URL, a line
// break in a header value, a blank in a header name and a method that carries its own request
// line.
TEST_F(Api, RefusesRequestsThatCannotBeSentSafely) {
  sign_in();
  struct Case {
    cloud::HttpRequest request;
  } cases[] = {
      {{.method = "GET", .url = "http://h.example/api/x"}},  // the cookie would travel in the clear
      {{.method = "GET", .url = "ftp://h.example/x"}},
      {{.method = "GET", .url = "not a url"}},
      {{.method = "GET", .url = "http://127.0.0.1:9/", .headers = {{"x-a", "1\r\nX-Injected: 1"}}}},
      {{.method = "GET", .url = "http://127.0.0.1:9/", .headers = {{"bad name", "1"}}}},
      {{.method = "GET /x HTTP/1.1\r\n", .url = "http://127.0.0.1:9/"}},
  };
  for (const auto& c : cases) {
    // The callback writes to this local by reference; get() waits for it, so the promise is still
    // alive when the answer comes.
    std::promise<tovix::Result<cloud::HttpResponse>> done;
    session->client.fetch(c.request, {}, [&](tovix::Result<cloud::HttpResponse> r) { done.set_value(std::move(r)); });
    auto r = done.get_future().get();
    ASSERT_FALSE(r) << c.request.url;
    EXPECT_EQ(r.error().code, cloud::kHttpRequest) << c.request.url;
    EXPECT_EQ(r.error().message.find("Injected"), std::string::npos) << "a header value is never repeated";
  }
}

}  // namespace
