// The embedded table holds exactly the built files, each decoding to its bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/backend.hpp"
#include "ui/assets.hpp"

namespace tovix::ui {
namespace {

namespace fs = std::filesystem;

// The loop proves that each built file is in the table with the same bytes; the count compared
// after it rules out extra entries.
TEST(EmbeddedAssets, MatchTheBuiltFiles) {
  const fs::path dist = TOVIX_UI_DIST;
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    ++files;
    // Table paths are rooted at the build folder with forward slashes: assets/app.js below dist is
    // looked up as "/assets/app.js".
    std::string path = "/" + fs::relative(e.path(), dist).generic_string();
    const auto* a = platform::find_asset(asset_table(), path);
    // Fatal, because a is dereferenced below.
    ASSERT_NE(a, nullptr) << path;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto decoded = platform::brotli_decode(a->brotli);
    ASSERT_TRUE(decoded) << path;
    EXPECT_EQ(*decoded, bytes.str()) << path;
  }
  EXPECT_EQ(asset_table().count, files);
  // "/" names no file; the checks on the body show that it is answered with the HTML page.
  auto page = platform::serve_asset(&asset_table(), "/", "default-src 'self'");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(page.body.find("<title>Tovix</title>"), std::string::npos);
}

// Splits at CRLF without the line ends: "a\r\n\r\nb\r\n" gives "a", "" and "b", with no empty line
// after the last CRLF. The views point into text, which must outlive them.
std::vector<std::string_view> crlf_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size();) {
    auto end = text.find("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The open-source notice is served as text and holds what it says it holds:
// the title, the count of the component lines that follow, every component as
// four fields, and both the web interface's and the native program's parts.
TEST(EmbeddedAssets, ServeTheOpenSourceNotice) {
  auto served = platform::serve_asset(&asset_table(), "/licenses.txt", "default-src 'self'");
  ASSERT_EQ(served.status, 200);
  EXPECT_NE(std::find(served.headers.begin(), served.headers.end(),
                      platform::Header{"Content-Type", "text/plain; charset=utf-8"}),
            served.headers.end());
  const std::string_view text = served.body;
  ASSERT_TRUE(
      text.starts_with("Tovix for Linux 用到的开源组件\r\n"
                       "下面每段先列用这份许可证原文的组件（名字 版本 许可证 来源），再是许可证原文。\r\n"
                       "共 "));
  ASSERT_TRUE(text.ends_with("\r\n"));
  // crlf_lines splits only at "\r\n", so a lone "\n" would silently join two lines and upset the
  // counts below.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at byte " << i;
    }
  }

  const auto lines = crlf_lines(text);
  // A line of exactly 80 "=" opens a group: component lines, an empty line, then the licence text.
  const std::string rule(80, '=');
  std::size_t components = 0;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != rule) continue;
    // The inner loop advances the same i, so the outer one resumes after the component lines
    // instead of reading them again.
    for (++i; i < lines.size() && !lines[i].empty(); ++i) {
      ++components;
      std::vector<std::string_view> fields;
      std::string_view rest = lines[i];
      // Four spaces separate fields, so single spaces may occur inside one. "a    1.0    MIT
      // src" yields three fields here and the fourth from the push after the loop.
      for (auto at = rest.find("    "); at != std::string_view::npos; at = rest.find("    ")) {
        fields.push_back(rest.substr(0, at));
        rest.remove_prefix(at + 4);
      }
      fields.push_back(rest);
      ASSERT_EQ(fields.size(), 4u) << lines[i];
      names.emplace_back(fields[0]);
    }
    // i now stands on the empty line that ended the components; the line after it must exist
    // before it is read.
    ASSERT_LT(i + 1, lines.size());
    EXPECT_FALSE(lines[i + 1].empty()) << "a group without its licence text";
  }
  // The third line states the total. Index 2 exists because the opening checked above already
  // spans two line ends and the start of this line.
  EXPECT_EQ(lines[2], "共 " + std::to_string(components) + " 个组件。");
  for (const char* name : {"react", "react-dom", "libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
}

}  // namespace
}  // namespace tovix::ui
