#include <gtest/gtest.h>

#include <string>

#include "web/panel_route.hpp"
#include "web/policy.hpp"

namespace {

using namespace tovix;
using web::check_web_url;

url::Url parsed(const std::string& text) {
  auto u = url::parse(text);
  EXPECT_TRUE(u) << text;
  return u ? *u : url::Url{};
}

web::PolicyConfig config(std::string server = "https://cloud.example:8443") {
  web::PolicyConfig c;
  c.own_domains = {"tovix.example.cn", "www.tovix.example.cn"};
  c.dev_server = parsed("http://localhost:5173/");
  c.server = [server] { return server; };
  return c;
}

const std::string kOwn(web::kOwnSiteText), kCred(web::kCredentialsText), kScheme(web::kSchemeText),
    kLoop(web::kLoopbackText), kLocal(web::kLocalText), kAllow;

TEST(WebPolicy, DecidesByTheFirstRuleThatApplies) {
  struct Case {
    std::string address, current, opened, want;
  } cases[] = {
      // loopback names: the user's own opening, or a loopback page linking on
      {"https://LOCALHOST.:3000", "", "", kLoop},
      {"https://LOCALHOST.:3000", "", "https://localhost:3000/", kAllow},
      {"http://127.0.0.1:9000/", "http://localhost:3000/", "", kAllow},
      {"http://127.0.0.1:9000/", "https://example.com/", "", kLoop},
      {"http://127.0.0.1:9000/a", "https://example.com/", "http://127.0.0.1:9000/", kAllow},
      {"http://127.0.0.1:9001/", "https://example.com/", "http://127.0.0.1:9000/", kLoop},
      {"http://0x7f.1/", "", "", kLoop},
      {"http://2130706433/", "", "", kLoop},
      {"http://[::1]:8080/", "", "", kLoop},
      {"http://app.localhost/", "", "", kLoop},
      {"http://dev.localtest.me/", "", "", kLoop},
      // this computer or the network, whoever opens it
      {"http://[::ffff:127.0.0.1]/", "", "http://[::ffff:127.0.0.1]/", kLocal},
      {"http://0.0.0.0:8080/", "", "http://0.0.0.0:8080/", kLocal},
      {"http://printer/", "", "", kLocal},
      {"http://printer./", "", "", kLocal},
      {"http://nas.lan/", "", "", kLocal},
      {"http://router.home.arpa/", "", "", kLocal},
      {"http://wiki.corp/", "", "", kLocal},
      {"http://10.0.0.5/", "", "", kLocal},
      {"http://100.64.0.1/", "", "", kLocal},
      {"http://100.63.0.1/", "", "", kAllow},
      {"http://169.254.1.1/", "", "", kLocal},
      {"http://172.16.0.1/", "", "", kLocal},
      {"http://172.32.0.1/", "", "", kAllow},
      {"http://192.168.1.1/", "", "", kLocal},
      {"http://224.0.0.1/", "", "", kLocal},
      {"http://[fd00::1]/", "", "", kLocal},
      {"http://[fe80::1]/", "", "", kLocal},
      {"http://[ff02::1]/", "", "", kLocal},
      {"http://[2001:db8::1]/", "", "", kAllow},
      {"http://10.0.0.5.nip.io/", "", "", kLocal},
      // credentials come before the scheme
      {"ftp://u@h/", "", "", kCred},
      {"https://user:pw@example.com/", "", "", kCred},
      {"https://:pw@example.com/", "", "", kCred},
      {"http://:@example.com/", "", "", kAllow},  // the parser keeps no empty credentials
      {"ftp://example.com/", "", "", kScheme},
      {"file:///etc/passwd", "", "", kScheme},
      {"javascript:alert(1)", "", "", kScheme},
      // the service's own sites
      {"https://tovix.example.cn/", "", "", kOwn},
      {"https://a.b.TOVIX.example.cn./x", "", "", kOwn},
      {"https://tovix.example.cn.evil.com/", "", "", kAllow},
      {"https://t\xce\xbfvix.example.cn/", "", "", kAllow},  // a look-alike is somebody else's site
      {"http://tovix.localhost/", "", "http://tovix.localhost/", kOwn},
      {"http://localhost:5173/x", "", "http://localhost:5173/", kOwn},
      {"http://localhost:5174/", "", "http://localhost:5174/", kAllow},
      {"https://cloud.example:8443/api", "", "", kOwn},
      {"https://cloud.example/", "", "", kAllow},
      {"https://example.com/", "", "", kAllow},
  };
  auto c = config();
  for (const auto& k : cases) {
    auto a = parsed(k.address);
    std::optional<url::Url> cur, op;
    if (!k.current.empty()) cur = parsed(k.current);
    if (!k.opened.empty()) op = parsed(k.opened);
    auto got = check_web_url(c, a, cur ? &*cur : nullptr, op ? &*op : nullptr);
    EXPECT_EQ(got.value_or(""), k.want) << k.address << " current=" << k.current << " opened=" << k.opened;
  }
}

TEST(WebPolicy, ServerSettingCountsOnlyWhenItParses) {
  auto a = parsed("http://example.org/");
  EXPECT_EQ(check_web_url(config("http://example.org"), a).value_or(""), kOwn);
  EXPECT_EQ(check_web_url(config("not an address"), a), std::nullopt);
  EXPECT_EQ(check_web_url(config(""), a), std::nullopt);
  web::PolicyConfig none;  // no dev server, no server reader
  EXPECT_EQ(check_web_url(none, parsed("http://localhost:5173/")).value_or(""), kLoop);
}

TEST(WebPolicy, SameOriginUsesEffectivePorts) {
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {"http://a.example/", "http://A.example:80/x", true},
      {"https://a.example/", "http://a.example/", false},
      {"https://a.example:443/", "https://a.example:8443/", false},
      {"http://a.example./", "http://a.example/", true},
      {"file:///x", "file:///x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(web::same_origin(parsed(c.a), parsed(c.b)), c.same) << c.a << " " << c.b;
}

TEST(WebPolicy, HugeAddressIsJudgedLikeAnyOther) {
  std::string path(1 << 20, 'a');
  EXPECT_EQ(check_web_url(config(), parsed("https://example.com/" + path)), std::nullopt);
  EXPECT_EQ(check_web_url(config(), parsed("http://10.1.2.3/" + path)).value_or(""), kLocal);
}

TEST(OpenPageRoute, JudgesAsFromNowhereThenOpens) {
  std::vector<std::string> opened;
  auto route = web::panel_route(config(), [&](const std::string& u) -> tovix::Status {
    opened.push_back(u);
    return {};
  });
  EXPECT_EQ(route->check_web_url("http://"), std::string(web::kBadAddressText));
  EXPECT_EQ(route->check_web_url("http://127.0.0.1:9/"), kLoop);
  EXPECT_EQ(route->check_web_url("https://LOCALHOST.:3000/"), kLoop);
  EXPECT_EQ(route->check_web_url("https://example.com/a"), std::nullopt);
  ASSERT_TRUE(route->open_page("https://example.com/a"));
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/a"});
}

}  // namespace
