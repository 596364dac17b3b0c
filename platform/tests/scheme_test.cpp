// The app scheme's routing and the asset server, through the sim backend.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <span>

#include "platform/sim.hpp"

namespace tovix::platform {
namespace {

// The buffer starts at Brotli's worst-case size. n goes in as that capacity and comes back as the
// number of bytes written, so the final resize cuts off the unused rest.
std::string compress(std::string_view text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  std::size_t n = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &n,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(n);
  return out;
}

const std::string kIndex = "<!doctype html><html lang=\"zh-CN\"><title>Tovix</title><div id=\"root\"></div></html>";
const std::string kScript = "console.log('你好')";

// Serves two compressed assets and one that is no Brotli stream, with a handler that records the
// requests it gets. The context points to table and table points into files, so both are declared
// before app and outlive it.
struct Fixture : ::testing::Test {
  void SetUp() override {
    index_br = compress(kIndex);
    script_br = compress(kScript);
    files = {Asset{"/assets/index-A1.js", script_br}, Asset{"/index.html", index_br},
             Asset{"/broken.txt", "not brotli"}};
    // Sort before the table is set: it takes the address of the elements, so files must not grow
    // or be replaced afterwards. The path order here is /assets/index-A1.js, /broken.txt,
    // /index.html.
    std::ranges::sort(files, {}, &Asset::path);
    table = {files.data(), files.size()};
    AppContext ctx;
    ctx.csp = "default-src 'self'";
    ctx.assets = &table;
    app.set_context(std::move(ctx));
    app.register_async_scheme("tovix", [this](AppHandle&, SchemeRequest r, SchemeResponder respond) {
      // Status 299 with the body "bridge" shows in the cases below that the handler answered and
      // not the asset server.
      seen.push_back(r);
      respond({.status = 299, .body = "bridge"});
    });
    WindowOptions web{.label = "web", .page = "https://example.com/", .foreign = true};
    ASSERT_TRUE(app.build_window(web));
  }
  std::string index_br, script_br;
  std::vector<Asset> files;
  AssetTable table;
  sim::SimApp app;
  std::vector<SchemeRequest> seen;
};

// Names are compared exactly and the first match wins. A missing header gives an empty text, just
// like an empty one.
std::string header(const SchemeResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return "";
}

// A request of a window to a scheme address, and its answer.
struct Case {
  std::string window, uri;
  int status;
  std::string body;
};

// Uses EXPECT throughout, so one wrong answer does not hide the cases after it.
void expect_answers(sim::SimApp& app, std::span<const Case> cases) {
  for (const auto& c : cases) {
    auto r = app.request(c.window, "GET", c.uri);
    EXPECT_EQ(r.status, c.status) << c.window << " " << c.uri;
    EXPECT_EQ(r.body, c.body) << c.uri;
  }
}

// The scheme matches in any case, the host only as written. Query and fragment do not affect the
// asset lookup, and "/" serves the index. Paths with dot segments, percent escapes, a backslash or
// a doubled slash are not tidied into a match but answer 404. An empty 404 body means that no
// route took the address, "not found" that the asset lookup failed. The api route needs the end of
// the path or a slash after /api, so /apix is looked up as an asset.
TEST_F(Fixture, RoutesEachRequest) {
  const Case cases[] = {
      {"main", "tovix://localhost/", 200, kIndex},
      {"main", "tovix://localhost/index.html?x=1#frag", 200, kIndex},
      {"tray", "tovix://localhost/index.html#tray", 200, kIndex},
      {"main", "TOVIX://localhost/assets/index-A1.js", 200, kScript},
      {"main", "tovix://LOCALHOST/assets/index-A1.js", 404, ""},
      {"main", "tovix://localhost/assets/missing.js", 404, "not found"},
      {"main", "tovix://localhost/assets/../index.html", 404, "not found"},
      {"main", "tovix://localhost/%2e%2e/index.html", 404, "not found"},
      {"main", "tovix://localhost/assets%2Findex-A1.js", 404, "not found"},
      {"main", "tovix://localhost/..\\index.html", 404, "not found"},
      {"main", "tovix://localhost//index.html", 404, "not found"},
      {"main", "tovix://localhost/broken.txt", 500, "not one complete Brotli stream"},
      {"main", "tovix://login/abc", 404, ""},
      {"main", "other://localhost/index.html", 404, ""},
      {"main", "tovix://localhost/api/auth/me", 299, "bridge"},
      {"main", "tovix://localhost/api", 299, "bridge"},
      {"main", "tovix://localhost/apix", 404, "not found"},
      {"web", "tovix://localhost/index.html", 403, ""},
      // The program's handler decides about /api for every window.
      {"web", "tovix://localhost/api/auth/me", 299, "bridge"},
  };
  expect_answers(app, cases);
  // Only the two /api requests of main and the one of web may reach the handler; the third is
  // web's.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].window, "web");
}

// On this host there is no fall-back to the assets: any path outside /api gets the empty 404, even
// the index, and web sees 404 here where localhost gave it 403.
TEST_F(Fixture, TheApiHostAnswersOnlyTheApi) {
  const Case cases[] = {
      {"main", "tovix://api.localhost/api/auth/me", 299, "bridge"},
      {"main", "tovix://api.localhost/api", 299, "bridge"},
      {"web", "tovix://api.localhost/api/auth/me", 299, "bridge"},
      {"main", "tovix://api.localhost/", 404, ""},
      {"main", "tovix://api.localhost/index.html", 404, ""},
      {"main", "tovix://api.localhost/apix", 404, ""},
      {"web", "tovix://api.localhost/index.html", 404, ""},
  };
  expect_answers(app, cases);
  ASSERT_EQ(seen.size(), 3u);
  // The handler sees the address with its host, so it can tell the two hosts apart.
  EXPECT_EQ(seen[0].uri, "tovix://api.localhost/api/auth/me");
}

// The policy goes out with the HTML page only; the script has a content type but no policy header.
TEST_F(Fixture, HtmlCarriesThePolicyAndTypes) {
  auto page = app.request("main", "GET", "tovix://localhost/index.html");
  EXPECT_EQ(header(page, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(header(page, "Content-Security-Policy"), "default-src 'self'");
  auto script = app.request("main", "GET", "tovix://localhost/assets/index-A1.js");
  EXPECT_EQ(header(script, "Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(header(script, "Content-Security-Policy"), "");
}

// Window label, method, body and headers arrive unchanged, and the query stays part of the
// address.
TEST_F(Fixture, RequestPartsReachTheHandler) {
  app.request("pet", "POST", "tovix://localhost/api/x?y=1", {{"Origin", "tovix://localhost"}}, "{\"a\":1}");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].window, "pet");
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].uri, "tovix://localhost/api/x?y=1");
  EXPECT_EQ(seen[0].body, "{\"a\":1}");
  ASSERT_EQ(seen[0].headers.size(), 1u);
}

// An app without any context still has to answer, with 404 for the asset and the api path alike.
TEST_F(Fixture, NoTableAndNoHandlerAre404) {
  sim::SimApp bare;
  EXPECT_EQ(bare.request("main", "GET", "tovix://localhost/").status, 404);
  EXPECT_EQ(bare.request("main", "GET", "tovix://localhost/api/x").status, 404);
}

// The decoder takes exactly one complete stream: half of it fails, and so does a single byte after
// its end.
TEST(Brotli, RefusesTruncatedAndOversizedStreams) {
  std::string big(100000, 'a');
  std::string br = compress(big);
  EXPECT_EQ(*brotli_decode(br), big);
  EXPECT_FALSE(brotli_decode(br.substr(0, br.size() / 2)));
  // Such a repetitive text packs into very few bytes, so the limit of 1000 has to count the 100000
  // decoded bytes, not the input.
  EXPECT_FALSE(brotli_decode(br, 1000));
  EXPECT_FALSE(brotli_decode(br + "x"));
}

}  // namespace
}  // namespace tovix::platform
