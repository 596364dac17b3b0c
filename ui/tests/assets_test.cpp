// The embedded table holds exactly the built files, each decoding to its bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/backend.hpp"
#include "ui/assets.hpp"

namespace tovix::ui {
namespace {

namespace fs = std::filesystem;

TEST(EmbeddedAssets, MatchTheBuiltFiles) {
  const fs::path dist = TOVIX_UI_DIST;
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    ++files;
    std::string path = "/" + fs::relative(e.path(), dist).generic_string();
    const auto* a = platform::find_asset(asset_table(), path);
    ASSERT_NE(a, nullptr) << path;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto decoded = platform::brotli_decode(a->brotli);
    ASSERT_TRUE(decoded) << path;
    EXPECT_EQ(*decoded, bytes.str()) << path;
  }
  EXPECT_EQ(asset_table().count, files);
  auto page = platform::serve_asset(&asset_table(), "/", "default-src 'self'");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(page.body.find("<title>Tovix</title>"), std::string::npos);
}

}  // namespace
}  // namespace tovix::ui
