#include "core/url.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "core/json.hpp"
#include "test_support/command_output.hpp"
#include "test_support/temp_dir.hpp"

namespace tu = tovix::url;

namespace {

constexpr const char* kFail = nullptr;

struct Case {
  const char* input;
  const char* base;  // nullptr: no base
  const char* href;  // kFail: the parse must fail
  const char* origin = "";
};

void check(const Case& c) {
  std::optional<tu::Url> base;
  if (c.base) {
    auto b = tu::parse(c.base);
    ASSERT_TRUE(b) << "base " << c.base;
    base = *b;
  }
  auto u = tu::parse(c.input, base ? &*base : nullptr);
  if (!c.href) {
    EXPECT_FALSE(u) << c.input << " parsed as " << (u ? u->href() : "");
    if (!u) {
      EXPECT_EQ(u.error().code, "url");
    }
    return;
  }
  ASSERT_TRUE(u) << c.input << ": " << u.error().message;
  EXPECT_EQ(u->href(), c.href) << c.input;
  if (*c.origin) {
    EXPECT_EQ(u->origin(), c.origin) << c.input;
  }
  // A serialised URL parses back to itself.
  auto again = tu::parse(u->href());
  ASSERT_TRUE(again) << u->href();
  EXPECT_EQ(again->href(), u->href());
}

void check_all(std::initializer_list<Case> cases) {
  for (const auto& c : cases) check(c);
}

}  // namespace

TEST(UrlParse, SchemesCaseAndDefaultPorts) {
  check_all({
      {"HTTP://EXAMPLE.COM/A?B#C", nullptr, "http://example.com/A?B#C", "http://example.com"},
      {"http://example.com", nullptr, "http://example.com/"},
      {"http://a:80/", nullptr, "http://a/", "http://a"},
      {"http://a:0080/", nullptr, "http://a/"},
      {"https://a:443/", nullptr, "https://a/", "https://a"},
      {"HTTPS://USER:PASS@EXAMPLE.COM:0443/PATH?Q#F", nullptr, "https://USER:PASS@example.com/PATH?Q#F"},
      {"https://a:80/", nullptr, "https://a:80/", "https://a:80"},
      {"ws://a:80/", nullptr, "ws://a/", "ws://a"},
      {"wss://a:443/", nullptr, "wss://a/", "wss://a"},
      {"ftp://a:21/", nullptr, "ftp://a/", "ftp://a"},
      {"http://a:65535/", nullptr, "http://a:65535/"},
      {"http://a:/", nullptr, "http://a/"},
      {"http://a:65536/", nullptr, kFail},
      {"http://a:99999999999999999999/", nullptr, kFail},
      {"http://a:8x/", nullptr, kFail},
      {"http://", nullptr, kFail},
      {"http:///", nullptr, kFail},
      {"x", nullptr, kFail},
      {"//a/b", nullptr, kFail},
      {"", nullptr, kFail},
      // Non-special schemes keep their host's case and their port, and have an opaque origin.
      {"foo://Host:80/p", nullptr, "foo://Host:80/p", "null"},
      {"foo://host", nullptr, "foo://host", "null"},
      {"foo://", nullptr, "foo://"},
      {"foo:///x", nullptr, "foo:///x"},
      {"foo:/.//x", nullptr, "foo:/.//x"},
      {"foo://a:99999/", nullptr, kFail},
      {"foo://a b/", nullptr, kFail},
      {"foo://a%20b/", nullptr, "foo://a%20b/"},
      {"foo://中文/", nullptr, "foo://%E4%B8%AD%E6%96%87/"},
      {"foo://[::1]/", nullptr, "foo://[::1]/"},
  });
}

TEST(UrlParse, Ipv4NumberForms) {
  check_all({
      {"http://0x7f.1/", nullptr, "http://127.0.0.1/", "http://127.0.0.1"},
      {"http://127.1/", nullptr, "http://127.0.0.1/"},
      {"http://0177.0.0.1/", nullptr, "http://127.0.0.1/"},
      {"http://2130706433/", nullptr, "http://127.0.0.1/"},
      {"http://0x7f000001/", nullptr, "http://127.0.0.1/"},
      {"http://0x7f.0x0.0x0.0x1/", nullptr, "http://127.0.0.1/"},
      {"http://1.2.3.4./", nullptr, "http://1.2.3.4/"},
      {"http://4294967295/", nullptr, "http://255.255.255.255/"},
      {"http://0x/", nullptr, "http://0.0.0.0/"},
      {"http://00000000000000000000001.1/", nullptr, "http://1.0.0.1/"},
      {"http://\xEF\xBC\x90x7f.1/", nullptr, "http://127.0.0.1/"},  // fullwidth digit, mapped by IDNA
      {"http://4294967296/", nullptr, kFail},
      {"http://999999999999999999999999/", nullptr, kFail},
      {"http://256.0.0.1/", nullptr, kFail},
      {"http://1.2.3.256/", nullptr, kFail},
      {"http://1.2.65536/", nullptr, kFail},
      {"http://1.16777216/", nullptr, kFail},
      {"http://0x100.1/", nullptr, kFail},
      {"http://1.2.3.4.5/", nullptr, kFail},
      {"http://1.2.3.09/", nullptr, kFail},  // "09" is not octal
      {"http://1..2/", nullptr, kFail},
      {"http://foo.0x/", nullptr, kFail},
      {"http://foo.09/", nullptr, kFail},
      // Not ending in a number: a domain.
      {"http://foo.1a/", nullptr, "http://foo.1a/"},
      {"http://1.2.3.4x/", nullptr, "http://1.2.3.4x/"},
      // Non-special hosts are opaque: no IPv4 parsing.
      {"foo://0x7f.1/", nullptr, "foo://0x7f.1/"},
  });
}

TEST(UrlParse, Ipv6CompressionAndEmbeddedIpv4) {
  check_all({
      {"http://[0:0:0:0:0:0:0:1]/", nullptr, "http://[::1]/", "http://[::1]"},
      {"http://[1:0:0:2:0:0:0:3]/", nullptr, "http://[1:0:0:2::3]/"},
      {"http://[1:0:0:0:1:0:0:0]/", nullptr, "http://[1::1:0:0:0]/"},       // first of two equal runs
      {"http://[0:1:0:1:0:1:0:1]/", nullptr, "http://[0:1:0:1:0:1:0:1]/"},  // a single zero is not compressed
      {"http://[ABCD::]/", nullptr, "http://[abcd::]/"},
      {"http://[::]/", nullptr, "http://[::]/"},
      {"http://[1:2:3:4:5:6:7::]/", nullptr, "http://[1:2:3:4:5:6:7:0]/"},
      {"http://[::ffff:1.2.3.4]/", nullptr, "http://[::ffff:102:304]/"},
      {"http://[::1.2.3.4]/", nullptr, "http://[::102:304]/"},
      {"http://[1:2:3:4:5:6:1.2.3.4]/", nullptr, "http://[1:2:3:4:5:6:102:304]/"},
      {"http://[::1]:8080/", nullptr, "http://[::1]:8080/", "http://[::1]:8080"},
      {"http://[::1.2.3.]/", nullptr, kFail},
      {"http://[::1.2.3]/", nullptr, kFail},
      {"http://[::1.2.3.4.5]/", nullptr, kFail},
      {"http://[::256.0.0.1]/", nullptr, kFail},
      {"http://[::01.2.3.4]/", nullptr, kFail},
      {"http://[1:2:3:4:5:6:7:1.2.3.4]/", nullptr, kFail},
      {"http://[1::2::3]/", nullptr, kFail},
      {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, kFail},
      {"http://[12345::]/", nullptr, kFail},
      {"http://[:1]/", nullptr, kFail},
      {"http://[1:]/", nullptr, kFail},
      {"http://[]/", nullptr, kFail},
      {"http://[fe80::1%25eth0]/", nullptr, kFail},
      {"http://[::1/", nullptr, kFail},
      {"http://[::1]x/", nullptr, kFail},
  });
}

TEST(UrlParse, IdnaAndForbiddenHostCodePoints) {
  check_all({
      {"http://中国.com/", nullptr, "http://xn--fiqs8s.com/", "http://xn--fiqs8s.com"},
      {"http://中文.com/", nullptr, "http://xn--fiq228c.com/", "http://xn--fiq228c.com"},
      {"http://%e4%b8%ad%e6%96%87.com/", nullptr, "http://xn--fiq228c.com/"},
      {"http://XN--FIQS8S.COM/", nullptr, "http://xn--fiqs8s.com/"},
      {"http://Ｅｘａｍｐｌｅ.com/", nullptr, "http://example.com/"},
      {"http://a。b/", nullptr, "http://a.b/"},
      {"http://faß.de/", nullptr, "http://xn--fa-hia.de/"},       // non-transitional: ß stays
      {"http://e\xCC\x81.com/", nullptr, "http://xn--9ca.com/"},  // normalised to é
      {"http://a\xC2\xAD"
       "b.com/",
       nullptr, "http://ab.com/"},  // soft hyphen is ignored
      {"http://\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.com/", nullptr, "http://xn--9dbne9b.com/"},
      {"http://a%41.com/", nullptr, "http://aa.com/"},
      {"http://xn--zz/", nullptr, kFail},    // not Punycode
      {"http://xn--abc-/", nullptr, kFail},  // Punycode of plain ASCII
      {"http://xn--/", nullptr, kFail},
      {"http://a\xD7\xA9.com/", nullptr, kFail},     // mixed-direction label
      {"http://\xE2\x80\x8D.com/", nullptr, kFail},  // lone zero-width joiner
      {"http://\xEF\xBF\xBD.com/", nullptr, kFail},
      {"http://\xFF.com/", nullptr, kFail},  // invalid UTF-8 becomes U+FFFD
      {"http://a b/", nullptr, kFail},
      {"http://a<b/", nullptr, kFail},
      {"http://a^b/", nullptr, kFail},
      {"http://a|b/", nullptr, kFail},
      {"http://a%25.com/", nullptr, kFail},
      {"http://a%00.com/", nullptr, kFail},
      {"http://中%00a.com/", nullptr, kFail},  // a decoded NUL must not cut the label short
      {"http://中%3Ca.com/", nullptr, kFail},
      {"http://a%2fb/", nullptr, kFail},
      {"http://a%zz/", nullptr, kFail},
      {"http://a%ef%bc%8e\x01"
       "b/",
       nullptr, kFail},
  });
}

TEST(UrlParse, UserinfoBackslashAndDotSegments) {
  check_all({
      {"http://user:pass@host/", nullptr, "http://user:pass@host/", "http://host"},
      {"http://user@host/", nullptr, "http://user@host/"},
      {"http://:pass@host/", nullptr, "http://:pass@host/"},
      {"http://user:@host/", nullptr, "http://user@host/"},
      {"http://@host/", nullptr, "http://host/"},
      {"http://a@b@c/", nullptr, "http://a%40b@c/"},
      {"http://us er:p@ss@host/", nullptr, "http://us%20er:p%40ss@host/"},
      {"http://a:b:c@host/", nullptr, "http://a:b%3Ac@host/"},
      {"http://@/", nullptr, kFail},
      {"http://user@/", nullptr, kFail},
      {"http:\\\\host\\a\\b", nullptr, "http://host/a/b"},
      {"http:/\\host/a", nullptr, "http://host/a"},
      {"http:host/a", nullptr, "http://host/a"},
      {"foo:\\\\a\\b", nullptr, "foo:\\\\a\\b"},  // backslash is plain in non-special URLs
      {"http://host/a/./b/../c", nullptr, "http://host/a/c"},
      {"http://host/a/%2e/b/%2E%2e/c", nullptr, "http://host/a/c"},
      {"http://host/a/.%2E/b", nullptr, "http://host/b"},
      {"http://a/%2e%2e/b", nullptr, "http://a/b"},
      {"http://a/..%2f/b", nullptr, "http://a/..%2f/b"},
      {"http://host/..", nullptr, "http://host/"},
      {"http://host/a/..", nullptr, "http://host/"},
      {"http://host/a/.", nullptr, "http://host/a/"},
      {"foo://h/a/%2e%2e/b", nullptr, "foo://h/b"},
      {"foo:/a/./../..//b", nullptr, "foo:/.//b"},  // "/." keeps "//b" from reading as a host
  });
}

TEST(UrlParse, PercentEncodeSetsPerComponent) {
  check_all({
      {"http://host/a b?c d#e f", nullptr, "http://host/a%20b?c%20d#e%20f"},
      {"http://host/\"<>`{}^?\"<>`{}'#\"<>`{}'", nullptr,
       "http://host/%22%3C%3E%60%7B%7D%5E?%22%3C%3E`{}%27#%22%3C%3E%60{}'"},
      // A non-special query leaves "'" alone.
      {"foo://host/?'", nullptr, "foo://host/?'"},
      {"wss://a/?'", nullptr, "wss://a/?%27"},
      {"http://host/ä?ä#ä", nullptr, "http://host/%C3%A4?%C3%A4#%C3%A4"},
      {"http://host/\x7F?\x7F#\x7F", nullptr, "http://host/%7F?%7F#%7F"},
      {"http://host/%?%#%", nullptr, "http://host/%?%#%"},  // a stray "%" stays as written
      {"http://h/a?b?c#d#e", nullptr, "http://h/a?b?c#d#e"},
      {"http://h/?q=\xE4\xB8\xAD'x", nullptr, "http://h/?q=%E4%B8%AD%27x"},
      {"http://h/\xFF", nullptr, "http://h/%EF%BF%BD"},  // invalid UTF-8 becomes U+FFFD
  });
}

TEST(UrlParse, OpaquePathsAndOrigins) {
  check_all({
      {"javascript:alert(1)", nullptr, "javascript:alert(1)", "null"},
      {"JavaScript:alert(1)", nullptr, "javascript:alert(1)"},
      {"javascript:a b #x", nullptr, "javascript:a b #x"},
      {"mailto:someone@example.com?subject=hi", nullptr, "mailto:someone@example.com?subject=hi", "null"},
      {"mailto:a b", nullptr, "mailto:a b"},
      {"a:\x7F\xC3\xA9", nullptr, "a:%7F%C3%A9"},
      {"data:text/html,<b>x</b>", nullptr, "data:text/html,<b>x</b>", "null"},
      {"about:blank", nullptr, "about:blank", "null"},
      {"file:///tmp/x", nullptr, "file:///tmp/x", "null"},
      {"blob:https://a.com:8443/uuid", nullptr, "blob:https://a.com:8443/uuid", "https://a.com:8443"},
      {"blob:foo://a/x", nullptr, "blob:foo://a/x", "null"},
      {"view-source:http://a/", nullptr, "view-source:http://a/", "null"},
  });
  auto u = tu::parse("javascript:alert(1)").value();
  EXPECT_TRUE(u.opaque_path);
  EXPECT_FALSE(u.host);
  EXPECT_EQ(u.path, "alert(1)");
}

TEST(UrlParse, FileUrls) {
  check_all({
      {"file:///C:/x", nullptr, "file:///C:/x"},
      {"file:///c|/x", nullptr, "file:///c:/x"},
      {"file://C:/x", nullptr, "file:///C:/x"},
      {"file:c:\\x", nullptr, "file:///c:/x"},
      {"file:///C:/../..", nullptr, "file:///C:/"},  // a drive letter is never popped
      {"file:/x/../..", nullptr, "file:///"},
      {"file://localhost/etc", nullptr, "file:///etc"},
      {"file://LOCALHOST/etc", nullptr, "file:///etc"},
      {"file://host/x", nullptr, "file://host/x"},
      {"file://中文/x", nullptr, "file://xn--fiq228c/x"},
      {"file://1.2/x", nullptr, "file://1.0.0.2/x"},
      {"file:x", nullptr, "file:///x"},
      {"file:", nullptr, "file:///"},
      {"file://", nullptr, "file:///"},
      {"file:?q", nullptr, "file:///?q"},
  });
}

TEST(UrlParse, RelativeResolution) {
  const char* b = "http://a/b/c/d;p?q";
  check_all({
      {"g", b, "http://a/b/c/g"},
      {"./g", b, "http://a/b/c/g"},
      {"g/", b, "http://a/b/c/g/"},
      {"/g", b, "http://a/g"},
      {"//g", b, "http://g/"},
      {"?y", b, "http://a/b/c/d;p?y"},
      {"#s", b, "http://a/b/c/d;p?q#s"},
      {"", b, "http://a/b/c/d;p?q"},
      {".", b, "http://a/b/c/"},
      {"..", b, "http://a/b/"},
      {"../../../../g", b, "http://a/g"},
      {"/./g", b, "http://a/g"},
      {"g..", b, "http://a/b/c/g.."},
      {"g;x=1/../y", b, "http://a/b/c/y"},
      {"\\\\other\\z", b, "http://other/z"},
      {"\\z", b, "http://a/z"},
      {"http:z", b, "http://a/b/c/z"},  // same special scheme: relative
      {"https:z", b, "https://z/"},
      {"ws:", "http://h/a", kFail},
      {"/x", "http://u:p@h:81/c", "http://u:p@h:81/x", "http://h:81"},
      {"#x", "javascript:alert(1)", "javascript:alert(1)#x"},
      {"x", "javascript:alert(1)", kFail},
      {"#x", "mailto:a@b", "mailto:a@b#x"},
      {"x", "file:///C:/a/b", "file:///C:/a/x"},
      {"/x", "file:///C:/a/b", "file:///C:/x"},
      {"..", "file:///C:/a", "file:///C:/"},
      {"C|/y", "file:///a/b", "file:///C:/y"},
      {"?q", "file:///a/b", "file:///a/b?q"},
      {"//h2", "file:///a", "file://h2/"},
      {"x", "foo://h/a/b", "foo://h/a/x"},
      {"../../..", "foo://h/a/b", "foo://h/"},
      {"x", "foo:/a/b", "foo:/a/x"},
  });
}

TEST(UrlParse, HostileInput) {
  // Leading/trailing C0 controls and spaces go; tabs and newlines anywhere go.
  check_all({
      {"\x01\x02 http://a/ \x1F ", nullptr, "http://a/"},
      {"http://a/b\tc\n\rd", nullptr, "http://a/bcd"},
      {"ht\ntp://\ta.com/", nullptr, "http://a.com/"},
      {"http://h/?\x01#\x01x", nullptr, "http://h/?%01#%01x"},
      {" ", nullptr, kFail},
  });
  auto nul = tu::parse(std::string_view("http://a.com/\0x", 15));
  ASSERT_TRUE(nul);
  EXPECT_EQ(nul->href(), "http://a.com/%00x");

  // Long inputs: linear, and nothing is lost.
  std::string long_path = "http://a/" + std::string(1 << 18, 'x');
  std::string dots = "http://a/";
  for (int i = 0; i < 25000; ++i) dots += "b/../";
  std::string long_label = "http://" + std::string(25000, 'a') + ".com/";
  std::string long_idn = "http://";
  for (int i = 0; i < 5000; ++i) long_idn += "中";
  std::string many_at = "http://" + std::string(2500, '@') + "h/";
  auto t0 = std::chrono::steady_clock::now();
  auto lp = tu::parse(long_path);
  ASSERT_TRUE(lp);
  EXPECT_EQ(lp->path.size(), (1u << 18) + 1);
  EXPECT_EQ(tu::parse(dots).value().href(), "http://a/");
  EXPECT_EQ(tu::parse(long_label).value().host->size(), 25004u);
  EXPECT_FALSE(tu::parse(long_idn));  // over the 63-byte limit of an encoded label
  EXPECT_EQ(tu::parse(many_at).value().username.size(), 2499u * 3);
  EXPECT_FALSE(tu::parse("http://[" + std::string(25000, ':') + "]/"));
  EXPECT_FALSE(tu::parse("http://a:" + std::string(25000, '9') + "/"));
  EXPECT_EQ(tu::parse("http://a:" + std::string(25000, '0') + "80/").value().href(), "http://a/");
  // A generous bound only to catch quadratic blow-up, not a speed target.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
}

TEST(UrlParts, FieldsPortsAndHostParser) {
  auto u = tu::parse("https://u:p@Example.COM:8443/a/b?x=1#f").value();
  EXPECT_EQ(u.scheme, "https");
  EXPECT_EQ(u.username, "u");
  EXPECT_EQ(u.password, "p");
  EXPECT_EQ(u.host, "example.com");
  EXPECT_EQ(u.port, 8443);
  EXPECT_EQ(u.path, "/a/b");
  EXPECT_EQ(u.query, "x=1");
  EXPECT_EQ(u.fragment, "f");
  EXPECT_TRUE(u.special());
  EXPECT_EQ(u.port_or_default(), 8443);
  EXPECT_EQ(tu::parse("https://a/").value().port, std::nullopt);
  EXPECT_EQ(tu::parse("https://a/").value().port_or_default(), 443);
  EXPECT_EQ(tu::parse("foo://a/").value().port_or_default(), 0);
  EXPECT_EQ(tu::parse("http://a/?").value().query, "");
  EXPECT_EQ(tu::parse("http://a/").value().query, std::nullopt);
  EXPECT_EQ(tu::parse("http://a/?#").value().href(), "http://a/?#");

  EXPECT_EQ(tu::default_port("http"), 80);
  EXPECT_EQ(tu::default_port("ws"), 80);
  EXPECT_EQ(tu::default_port("https"), 443);
  EXPECT_EQ(tu::default_port("wss"), 443);
  EXPECT_EQ(tu::default_port("ftp"), 21);
  EXPECT_EQ(tu::default_port("file"), std::nullopt);
  EXPECT_EQ(tu::default_port("HTTP"), std::nullopt);  // schemes are compared lower case

  EXPECT_EQ(tu::parse_host("中文.COM").value(), "xn--fiq228c.com");
  EXPECT_FALSE(tu::parse_host(std::string_view("a\0b", 3)));
  EXPECT_EQ(tu::parse_host("0x7f.1").value(), "127.0.0.1");
  EXPECT_EQ(tu::parse_host("[::ffff:1.2.3.4]").value(), "[::ffff:102:304]");
  EXPECT_EQ(tu::parse_host("A b", false).error().code, "url");
  EXPECT_EQ(tu::parse_host("0x7f.1", false).value(), "0x7f.1");
  EXPECT_EQ(tu::parse_host("Ab\x01", false).value(), "Ab%01");
  EXPECT_FALSE(tu::parse_host(""));
  EXPECT_FALSE(tu::parse_host("a:b"));
}

TEST(UrlForms, UrlencodeAndPercentDecode) {
  EXPECT_EQ(tu::form_urlencode({{"a b", "c&d=e"}, {"中", "*-._~!'()+%"}, {"", ""}}),
            "a+b=c%26d%3De&%E4%B8%AD=*-._%7E%21%27%28%29%2B%25&=");
  EXPECT_EQ(tu::form_urlencode({}), "");
  EXPECT_EQ(tu::percent_decode("%41%4a%4A%e4%b8%ad"), "AJJ中");
  EXPECT_EQ(tu::percent_decode("%zz%4%%41%"), "%zz%4%A%");
  EXPECT_EQ(tu::percent_decode("%00"), std::string(1, '\0'));
  EXPECT_EQ(tu::percent_decode("+"), "+");
}

// Reading a query back: what form_urlencode wrote comes back, and the first
// pair with the exact decoded name wins.
TEST(UrlForms, QueryValue) {
  struct Case {
    const char* url;
    const char* name;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"tovix://apple?ticket=T1&error=E", "ticket", "T1"},
      {"tovix://apple?error=no+way%21", "error", "no way!"},
      {"tovix://apple?a=1&ticket=&ticket=2", "ticket", ""},  // the first pair, even empty
      {"https://h/p?bind", "bind", ""},                      // a name without "="
      {"https://h/p?x=%E4%B8%AD&y=a=b", "y", "a=b"},         // only the first "=" splits
      {"https://h/p?x=%E4%B8%AD", "x", "中"},
      {"https://h/p?t%69cket=1", "ticket", "1"},  // names are compared decoded
      {"https://h/p?Ticket=1", "ticket", std::nullopt},
      {"https://h/p?ticket+=1", "ticket", std::nullopt},  // "+" is a blank in names too
      {"https://h/p?&&ticket=3&", "ticket", "3"},
      {"https://h/p#ticket=1", "ticket", std::nullopt},
      {"https://h/p", "ticket", std::nullopt},
      {"https://h/p?", "ticket", std::nullopt},
  };
  for (const auto& c : cases) {
    auto u = tu::parse(c.url);
    ASSERT_TRUE(u) << c.url;
    EXPECT_EQ(tu::query_value(*u, c.name), c.value) << c.url << " " << c.name;
  }
  auto encoded = tu::parse("https://h/p?" + tu::form_urlencode({{"ref", "a b&c"}, {"中 文", "+%"}}));
  ASSERT_TRUE(encoded);
  EXPECT_EQ(tu::query_value(*encoded, "ref"), "a b&c");
  EXPECT_EQ(tu::query_value(*encoded, "中 文"), "+%");
}

// Node implements the same standard; a sample of inputs must come out the
// same from both. The few places where Node 20 is behind the standard, or
// where libidn2 is stricter than UTS #46, are in the tables above instead.
TEST(UrlParse, AgreesWithNode) {
  const char* node = "/usr/bin/node";
  if (!std::filesystem::exists(node)) GTEST_SKIP() << "node is not installed";
  const std::vector<std::pair<std::string, std::string>> samples = {
      {"HTTP://EXAMPLE.COM:80/A/./B/../C?Q R#F G", ""},
      {"https://user:p@ss@xn--fiqs8s.com:0443/x", ""},
      {"http://中文.com/", ""},
      {"http://faß.de/", ""},
      {"http://0x7f.0.1/", ""},
      {"http://0300.0250.1/", ""},
      {"http://[1:0:0:2:0:0:0:3]:80/", ""},
      {"http://[::ffff:10.0.0.1]/", ""},
      {"http:\\\\a\\b\\..\\c", ""},
      {"http://a/%2e%2E/b/.%2e/c/%2e", ""},
      {"foo://Host/\"'<>`{}?\"'<>#\"'<>`", ""},
      {"https://h/\"'<>`{}?\"'<>#\"'<>`", ""},
      {"javascript:alert(1)#x", ""},
      {"mailto:a@b.c?subject=%E4", ""},
      {"file:///C|/a/../../b", ""},
      {"file://localhost/x", ""},
      {"  \t http://a/\n b \x01", ""},
      {"../g?x#y", "http://a/b/c/d;p?q"},
      {"//h2:8080", "https://h/a"},
      {"\\x", "http://h/a/b"},
      {"#f", "mailto:a@b"},
      {"d", "file:///C:/a/b"},
      {"http://1.2.3.4.5/", ""},
      {"http://[::1.2.3.]/", ""},
      {"http://xn--zz/", ""},
      {"http://a b/", ""},
  };
  boost::json::array in;
  for (const auto& [i, b] : samples) in.push_back(boost::json::array{boost::json::string(i), boost::json::string(b)});
  tovix::testing::TempDir dir;
  auto input = dir.write("in.json", tovix::json::write(in));
  auto script = dir.write("run.js", R"(
const cases = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
const out = cases.map(([i, b]) => { try { const u = b ? new URL(i, b) : new URL(i); return [u.href, u.origin]; } catch { return null; } });
process.stdout.write(JSON.stringify(out));
)");
  std::string cmd = std::string(node) + " " + script.string() + " " + input.string();
  std::string output = tovix::testing::command_output(cmd);
  auto parsed = tovix::json::parse(output);
  ASSERT_TRUE(parsed) << output;
  const auto& want = parsed->as_array();
  ASSERT_EQ(want.size(), samples.size());
  for (std::size_t k = 0; k < samples.size(); ++k) {
    const auto& [i, b] = samples[k];
    std::optional<tu::Url> base;
    if (!b.empty()) base = tu::parse(b).value();
    auto got = tu::parse(i, base ? &*base : nullptr);
    if (want[k].is_null()) {
      EXPECT_FALSE(got) << i;
      continue;
    }
    ASSERT_TRUE(got) << i;
    EXPECT_EQ(got->href(), want[k].as_array()[0].as_string()) << i;
    EXPECT_EQ(got->origin(), want[k].as_array()[1].as_string()) << i;
  }
}
