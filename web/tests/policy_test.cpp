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
      // loopback names: only the origin of the user's own opening
      {"https://LOCALHOST.:3000", "", "", kLoop},
      {"https://LOCALHOST.:3000", "", "https://localhost:3000/", kAllow},
      {"http://127.0.0.1:9000/", "http://localhost:3000/", "", kLoop},
      {"http://127.0.0.1:9000/", "http://localhost:3000/", "http://localhost:3000/", kLoop},
      {"http://localhost:3000/b", "http://localhost:3000/a", "http://localhost:3000/", kAllow},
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
      {"http://[2001:db8::1]/", "", "", kLocal},
      {"http://[2606:4700::1111]/", "", "", kAllow},
      {"http://10.0.0.5.nip.io/", "", "", kLocal},
      // special ranges, and the IPv4 address NAT64 and mapped forms carry
      {"http://198.18.0.1/", "", "", kLocal},
      {"http://198.19.255.255/", "", "", kLocal},
      {"http://198.20.0.1/", "", "", kAllow},
      {"http://192.0.0.8/", "", "", kLocal},
      {"http://[64:ff9b::a00:1]/", "", "", kLocal},
      {"http://[64:ff9b::7f00:1]/", "", "", kLocal},
      {"http://[64:ff9b::c612:1]/", "", "", kLocal},
      {"http://[64:ff9b::808:808]/", "", "", kAllow},
      {"http://[64:ff9b:1::a00:1]/", "", "", kLocal},
      {"http://[::ffff:c0a8:101]/", "", "", kLocal},
      {"http://[::ffff:808:808]/", "", "", kAllow},
      {"http://[2002:c0a8:101::1]/", "", "", kLocal},
      {"http://[2002:808:808::1]/", "", "", kLocal},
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
      {"https://cloud.example/", "", "", kOwn},  // the service's host on any port or scheme
      {"http://CLOUD.example.:80/", "", "", kOwn},
      {"https://api.cloud.example/", "", "", kAllow},
      {"https://example.com/", "", "", kAllow},
  };
  auto c = config();
  for (const auto& k : cases) {
    auto a = parsed(k.address);
    std::optional<url::Url> cur, op;
    if (!k.current.empty()) cur = parsed(k.current);
    if (!k.opened.empty()) op = parsed(k.opened);
    (void)cur;  // the page the panel shows lets nothing more through
    auto got = check_web_url(c, a, op ? &*op : nullptr);
    EXPECT_EQ(got.value_or(""), k.want) << k.address << " current=" << k.current << " opened=" << k.opened;
  }
}

TEST(WebPolicy, ServerSettingCountsOnlyWhenItParses) {
  auto a = parsed("http://example.org/");
  EXPECT_EQ(check_web_url(config("http://example.org"), a).value_or(""), kOwn);
  EXPECT_EQ(check_web_url(config("not an address"), a), std::nullopt);
  EXPECT_EQ(check_web_url(config(""), a), std::nullopt);
  // A server on loopback is its origin alone: the user's other local pages stay his.
  auto local = parsed("http://127.0.0.1:4000/");
  EXPECT_EQ(check_web_url(config("http://127.0.0.1:9"), parsed("http://127.0.0.1:9/x")).value_or(""), kOwn);
  EXPECT_EQ(check_web_url(config("http://127.0.0.1:9"), local, &local), std::nullopt);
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

// A name resolving into this computer or the network is refused before its
// first load as its address would be; literal addresses and loopback names
// are not looked up.
TEST(WebPolicy, NamesMustResolveToPublicAddresses) {
  std::vector<std::string> asked;
  auto c = config();
  c.resolve = [&](const std::string& host) -> std::optional<std::vector<IpAddress>> {
    asked.push_back(host);
    auto ips = [](std::initializer_list<const char*> texts) {
      std::vector<IpAddress> out;
      for (auto t : texts) out.push_back(*IpAddress::parse(t));
      return out;
    };
    if (host == "127.0.0.1.example-dns.test") return ips({"127.0.0.1"});
    if (host == "mixed.example") return ips({"93.184.215.14", "10.0.0.7"});
    if (host == "nat64.example") return ips({"64:ff9b::a9fe:a9fe"});
    if (host == "bench.example") return ips({"198.18.3.4"});
    if (host == "public.example") return ips({"93.184.215.14", "2606:2800:21f:cb07:6820:80da:af6b:8b2c"});
    return std::nullopt;
  };
  struct Case {
    std::string address, opened, want;
  } cases[] = {
      {"http://127.0.0.1.example-dns.test:8080/", "", kLocal},
      {"https://MIXED.example./", "", kLocal},
      {"https://nat64.example/", "", kLocal},
      {"https://bench.example/", "", kLocal},
      {"https://public.example/a", "", kAllow},
      {"https://nowhere.example/", "", kAllow},  // no address now: the load fails as well
      {"http://localhost:3000/", "http://localhost:3000/", kAllow},
      {"http://93.184.215.14/", "", kAllow},
      {"http://[2606:4700::1111]/", "", kAllow},
  };
  for (const auto& k : cases) {
    std::optional<url::Url> op;
    if (!k.opened.empty()) op = parsed(k.opened);
    EXPECT_EQ(web::check_first_load(c, parsed(k.address), op ? &*op : nullptr).value_or(""), k.want) << k.address;
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"127.0.0.1.example-dns.test", "mixed.example", "nat64.example",
                                             "bench.example", "public.example", "nowhere.example"}));
  // Refused by its text first, a name is never looked up.
  asked.clear();
  EXPECT_EQ(web::check_first_load(c, parsed("https://tovix.example.cn/")).value_or(""), kOwn);
  EXPECT_TRUE(asked.empty());

  auto route = web::panel_route(c, [](const std::string&) -> tovix::Status { return {}; });
  EXPECT_EQ(route->check_web_url("http://127.0.0.1.example-dns.test/"), kLocal);
  EXPECT_EQ(route->check_web_url("https://public.example/"), std::nullopt);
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
