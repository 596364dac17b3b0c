// The cookie jar's rules: Set-Cookie reading, the origin test, the Cookie
// header, session.bin's plain text and the token watch.
#include <gtest/gtest.h>

#include "cloud/session.hpp"
#include "platform/protect.hpp"
#include "platform/protect_sim.hpp"
#include "test_support/cloud_session_fixture.hpp"

namespace {

using tovix::cloud::CookieChange;
using tovix::cloud::CookieMap;
using tovix::cloud::SessionStore;
namespace url = tovix::url;
using namespace tovix::testing;

std::optional<CookieChange> set(std::string name, std::string value) {
  return CookieChange{std::move(name), std::move(value)};
}
std::optional<CookieChange> del(std::string name) { return CookieChange{std::move(name), std::nullopt}; }
constexpr std::nullopt_t skip = std::nullopt;

TEST(SetCookieRules, ReadsEachValueAsTheSessionRulesSay) {
  struct Case {
    std::string in;
    std::optional<CookieChange> out;
  } cases[] = {
      {"tovix_session=abc; Path=/; HttpOnly", set("tovix_session", "abc")},
      {"  name = value  ; Secure", set("name", "value")},
      {"a=b=c", set("a", "b=c")},
      {"s=a\tb", set("s", "a\tb")},  // tab is the one control byte allowed
      // Deletion by empty value, whatever the attributes say.
      {"tovix_session=", del("tovix_session")},
      {"tovix_session=  ; Path=/; Max-Age=3600", del("tovix_session")},
      // Max-Age: zero or less deletes; anything that does not read, or is positive, is ignored.
      {"s=1; Max-Age=0", del("s")},
      {"s=1; max-age=-1", del("s")},
      {"s=1; MAX-AGE=+0", del("s")},
      {"s=1;Max-Age = 0 ", del("s")},
      {"s=1; Max-Age=-9223372036854775808", del("s")},
      {"s=1; Max-Age=5", set("s", "1")},
      {"s=1; Max-Age=abc", set("s", "1")},
      {"s=1; Max-Age=", set("s", "1")},
      {"s=1; Max-Age", set("s", "1")},
      {"s=1; Max-Age=+", set("s", "1")},
      {"s=1; Max-Age=+-1", set("s", "1")},
      {"s=1; Max-Age=1 0", set("s", "1")},
      {"s=1; Max-Age=99999999999999999999", set("s", "1")},  // overflow does not read
      // Expires: a date holding 1970 deletes; any other date is ignored.
      {"s=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT", del("s")},
      {"s=1; expires=Wed, 01 Jan 2031 00:00:00 GMT", set("s", "1")},
      {"s=1; Max-Age=60; Expires=Thu, 01 Jan 1970 00:00:01 GMT", del("s")},  // the scan goes on past a positive age
      {"s=1; Domain=other.example; Path=/x; SameSite=None; Secure", set("s", "1")},
      // Skipped values.
      {"noequals", skip},
      {"noequals; a=b", skip},
      {"=value", skip},
      {"  =value", skip},
      {"", skip},
      {"s=caf\xC3\xA9", skip},  // not visible ASCII
      {"s=a\x01"
       "b",
       skip},                          // control character
      {"s=a\x7F", skip},               // DEL
      {"s=1\r\nX-Injected: 1", skip},  // a line break never gets into the jar
  };
  for (const auto& c : cases) EXPECT_EQ(tovix::cloud::read_set_cookie(c.in), c.out) << c.in;
}

TEST(SessionPlaintext, ParsesForgivingly) {
  struct Case {
    std::string in;
    CookieMap out;
  } cases[] = {
      {"a=b=c\n", {{"a", "b=c"}}},
      {"noeq\nx=1\n", {{"x", "1"}}},
      {"x=1\nx=2\n", {{"x", "2"}}},
      {"a=1\r\nb=2\r\n", {{"a", "1"}, {"b", "2"}}},
      {"a=1\nb=2", {{"a", "1"}, {"b", "2"}}},  // no final line feed
      {"a=1\n\n\n", {{"a", "1"}}},
      {" a = b \n", {{" a ", " b "}}},        // taken as they are
      {"a=1\r\r\n", {{"a", "1\r"}}},          // one carriage return is removed
      {"a=\xFF\n", {{"a", "\xEF\xBF\xBD"}}},  // invalid UTF-8 replaced
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(tovix::cloud::parse_session_plaintext(c.in), c.out) << c.in;
  EXPECT_EQ(tovix::cloud::session_plaintext({{"b", "2"}, {"a", "x=y"}}), "a=x=y\nb=2\n");
}

class CookieJar : public ::testing::Test {
 protected:
  void SetUp() override { tovix::platform::sim::reset_protection(); }

  std::shared_ptr<SessionStore> make_store(const std::string& server, CookieMap cookies = {}) {
    return std::make_shared<SessionStore>(settings_in(dir.path, server), tovix::platform::data_protection(),
                                          std::move(cookies), url::parse(server));
  }
  static url::Url at(const std::string& s) { return *url::parse(s); }
  std::string plaintext() const { return *tovix::platform::unprotect_data(dir.read("session.bin")); }

  TempDir dir;
};

TEST_F(CookieJar, AcceptsAndSendsCookiesOnlyForTheServerOrigin) {
  struct Case {
    std::string server, response;
    bool same;
  } cases[] = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/api/auth/me", true},
      {"http://127.0.0.1:8080/base", "http://127.0.0.1:8080/other?q=1", true},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8081/", false},
      {"http://127.0.0.1:8080", "https://127.0.0.1:8080/", false},
      {"http://127.0.0.1:8080", "http://localhost:8080/", false},
      {"https://h.example", "https://h.example:443/x", true},  // the default port is the same port
      {"https://h.example", "https://H.EXAMPLE/x", true},
      {"https://h.example", "https://sub.h.example/", false},
      {"https://h.example", "wss://h.example/api/hands", false},
      {"not a url", "http://127.0.0.1:8080/", false},
      {"data:text/plain,x", "data:text/plain,x", false},  // an opaque origin equals only itself
  };
  for (const auto& c : cases) {
    auto store = make_store(c.server);
    auto target = url::parse(c.response);
    ASSERT_TRUE(target) << c.response;
    EXPECT_EQ(store->is_server_origin(*target), c.same) << c.server << " / " << c.response;
    store->store_response_cookies({"tovix_session=t1"}, *target);
    EXPECT_EQ(store->current_session_token().has_value(), c.same) << c.server << " / " << c.response;
    EXPECT_EQ(store->cookie_header(*target).has_value(), c.same) << c.server << " / " << c.response;
    store->clear_session();
  }
}

TEST_F(CookieJar, SendsCookiesInNameOrderAndWritesThemSo) {
  auto store = make_store("http://127.0.0.1:8080");
  auto here = at("http://127.0.0.1:8080/api/x");
  EXPECT_EQ(store->cookie_header(here), std::nullopt) << "an empty jar sends no header";
  store->store_response_cookies({"b=2; Path=/", "a=1", "not a cookie"}, here);
  EXPECT_EQ(store->cookie_header(here), "a=1; b=2");
  EXPECT_EQ(plaintext(), "a=1\nb=2\n");
  EXPECT_EQ(dir.read("session.bin").find("a=1"), std::string::npos) << "the file is sealed";
}

TEST_F(CookieJar, SendsNoHeaderThatIsNotAValidHeaderValue) {
  auto store = make_store("http://127.0.0.1:8080", {{"a", "x\ny"}});
  EXPECT_EQ(store->cookie_header(at("http://127.0.0.1:8080/")), std::nullopt);
}

TEST_F(CookieJar, WakesTokenReceiversOnlyWhenTheTokenChanges) {
  auto store = make_store("http://127.0.0.1:8080");
  auto here = at("http://127.0.0.1:8080/");
  auto& watch = store->token_watch();
  auto gen = [&] { return watch.get().generation; };
  auto g0 = gen();

  store->store_response_cookies({"tovix_session=T; Path=/"}, here);
  EXPECT_EQ(gen(), g0 + 1);
  EXPECT_EQ(watch.get().value, "T");
  auto first_file = dir.read("session.bin");

  store->store_response_cookies({"tovix_session=T; Max-Age=3600"}, here);
  EXPECT_EQ(gen(), g0 + 1) << "the same token again wakes nobody";
  EXPECT_NE(dir.read("session.bin"), first_file) << "but session.bin is written again";

  store->store_response_cookies({"other=1", "gone=; Max-Age=0"}, here);
  EXPECT_EQ(gen(), g0 + 1) << "other cookies do not touch the token";

  store->store_response_cookies({"tovix_session=; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}, here);
  EXPECT_EQ(gen(), g0 + 2);
  EXPECT_EQ(watch.get().value, std::nullopt);
  EXPECT_EQ(plaintext(), "other=1\n");

  store->store_response_cookies({"other=; Path=/"}, here);
  EXPECT_FALSE(dir.exists("session.bin")) << "a session without cookies has no file";
  store->clear_session();
  EXPECT_EQ(gen(), g0 + 2) << "clearing an empty session wakes nobody";
}

TEST_F(CookieJar, ClearSessionSignsOutAndDeletesTheFile) {
  auto store = make_store("http://127.0.0.1:8080");
  store->store_response_cookies({"tovix_session=T", "x=1"}, at("http://127.0.0.1:8080/"));
  ASSERT_TRUE(dir.exists("session.bin"));
  auto g = store->token_watch().get().generation;
  store->clear_session();
  EXPECT_EQ(store->current_session_token(), std::nullopt);
  EXPECT_TRUE(store->cookies().empty());
  EXPECT_FALSE(dir.exists("session.bin"));
  EXPECT_EQ(store->token_watch().get().generation, g + 1);
}

}  // namespace
