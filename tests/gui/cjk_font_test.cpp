// Every text of the interface is Chinese: fontconfig offers a Chinese family,
// and the real main window draws Chinese glyphs, not the box a font draws for
// a character it lacks. The screenshot judged is kept in the test's build
// folder (cjk_font_window.png, and the cells alone in cjk_font_cells.png).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gui_probe.hpp"
#include "test_support/command_output.hpp"

namespace tovix {
namespace {

using namespace gui;
using tovix::testing::run_shell;

// The cells, in CSS pixels inside a green strip at the top of the page: two
// characters of the interface's label "设置", then two code points no font
// has (U+2FE0 and U+2FE1 are unassigned), which every font draws as its box.
constexpr int kCell = 140;
constexpr int kGap = 20;
constexpr std::array<const char*, 4> kCellTexts = {"设", "置", "\u2FE0", "\u2FE1"};
constexpr std::size_t kFirstBox = 2;

std::string strip_script() {
  std::string cells;
  for (std::size_t i = 0; i < kCellTexts.size(); ++i)
    cells += fmt::format(
        "{{ const c = document.createElement('div'); c.textContent = '{}';"
        "  c.style = 'position:absolute;top:{}px;left:{}px;width:{}px;height:{}px;background:#fff;color:#000;"
        "font-size:100px;line-height:{}px;text-align:center;overflow:hidden'; s.appendChild(c); }}",
        kCellTexts[i], kGap, kGap + int(i) * (kCell + kGap), kCell, kCell, kCell);
  // The strip keeps the page's own font stack (inherited from its root).
  return "{ const s = document.createElement('div'); s.id = 'cjk-probe';"
         "  s.style = 'position:fixed;left:0;top:0;right:0;height:" +
         std::to_string(kCell + 2 * kGap) + "px;background:#00ff00;z-index:2147483647';" + cells +
         "  document.getElementById('root').appendChild(s); } 0";
}

struct Shot {
  int width = 0, height = 0;
  std::string rgb;  // 3 bytes a pixel, rows top to bottom
  const unsigned char* at(int x, int y) const {
    return reinterpret_cast<const unsigned char*>(rgb.data()) + 3 * (std::size_t(y) * width + x);
  }
  bool green(int x, int y) const { return at(x, y)[0] < 40 && at(x, y)[1] > 215 && at(x, y)[2] < 40; }
  bool white(int x, int y) const { return at(x, y)[0] > 215 && at(x, y)[1] > 215 && at(x, y)[2] > 215; }
  bool dark(int x, int y) const { return at(x, y)[0] + at(x, y)[1] + at(x, y)[2] < 3 * 128; }
};

// One cell as ink (true) and paper, kCell by kCell.
using Cell = std::vector<bool>;

double ink(const Cell& c) { return double(std::count(c.begin(), c.end(), true)) / double(c.size()); }

double difference(const Cell& a, const Cell& b) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return double(n) / double(a.size());
}

TEST(CjkFontGui, ChineseLabelsDrawChineseGlyphs) {
  // The family fontconfig gives Simplified Chinese text (zh-cn: the
  // interface's language; a bare "zh" is matched by family first).
  auto family = run_shell("fc-match :lang=zh-cn family");
  ASSERT_EQ(family.status, 0);
  EXPECT_NE(family.out.find("CJK"), std::string::npos)
      << "no Chinese font: " << family.out << "(install fonts-noto-cjk)";

  auto data = data_folder_for("tovix-gui-cjk", "http://127.0.0.1:9");  // no cloud: the page shows that
  const auto out = std::filesystem::path(TOVIX_GUI_OUTPUT_DIR);
  const auto window_png = out / "cjk_font_window.png";
  const auto cells_png = out / "cjk_font_cells.png";
  std::filesystem::remove(window_png);
  std::filesystem::remove(cells_png);

  Shot shot;
  int left = -1, top = -1;
  auto checks = [&](AppHandle& app) {
    ASSERT_TRUE(eventually([&] { return on_main<bool>([&app] { return *app.get_window("main")->is_visible(); }); }));
    ASSERT_TRUE(eventually(
        [&] { return eval(app, "main", "document.getElementById('root').childElementCount > 0") == "true"; }));
    on_main<bool>([&app] { return bool(app.get_window("main")->set_focus()); });
    ASSERT_EQ(eval(app, "main", strip_script()), "0");
    ASSERT_TRUE(eventually([&] { return eval(app, "main", "document.fonts.status") == "\"loaded\""; }, 10s));
    // Two frames for the strip to reach the screen.
    eval(app, "main", "new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(0))))");
    std::this_thread::sleep_for(500ms);

    ASSERT_EQ(run_shell("import -window root " + window_png.string()).status, 0);
    auto raw = run_shell("convert " + window_png.string() + " -depth 8 rgb:-");
    auto size = run_shell("identify -format '%w %h' " + window_png.string());
    ASSERT_EQ(std::sscanf(size.out.c_str(), "%d %d", &shot.width, &shot.height), 2) << size.out;
    ASSERT_EQ(raw.out.size(), std::size_t(shot.width) * shot.height * 3);
    shot.rgb = std::move(raw.out);
  };
  EXPECT_EQ(run_checks(checks), 0);
  ASSERT_FALSE(shot.rgb.empty());

  // The strip's top left corner is the page's: the first green pixel.
  for (int y = 0; y < shot.height && top < 0; ++y)
    for (int x = 0; x < shot.width; ++x)
      if (shot.green(x, y)) {
        left = x;
        top = y;
        break;
      }
  ASSERT_GE(top, 0) << "the strip is not on the screen: " << window_png;
  const int strip_width = int(kCellTexts.size()) * (kCell + kGap) + kGap;
  ASSERT_LE(left + strip_width, shot.width);
  ASSERT_LE(top + kCell + 2 * kGap, shot.height);
  run_shell(fmt::format("convert {} -crop {}x{}+{}+{} +repage {}", window_png.string(), strip_width, kCell + 2 * kGap,
                        left, top, cells_png.string()));

  std::vector<Cell> cells;
  for (std::size_t i = 0; i < kCellTexts.size(); ++i) {
    const int x0 = left + kGap + int(i) * (kCell + kGap), y0 = top + kGap, x1 = x0 + kCell - 1, y1 = y0 + kCell - 1;
    // The cell is where the test thinks: white corners inside, green outside.
    ASSERT_TRUE(shot.white(x0, y0) && shot.white(x1, y1) && shot.green(x0 - 1, y0 - 1) && shot.green(x1 + 1, y1 + 1))
        << "cell " << i << " is not at " << x0 << "," << y0 << ": " << cells_png;
    Cell c;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) c.push_back(shot.dark(x, y));
    cells.push_back(std::move(c));
  }
  // Each label character has ink of its own: not blank, not the box, and not
  // the same shape as the other character (missing glyphs all look alike).
  for (std::size_t i = 0; i < kFirstBox; ++i) {
    EXPECT_GT(ink(cells[i]), 0.03) << kCellTexts[i] << " draws nothing: " << cells_png;
    for (std::size_t b = kFirstBox; b < cells.size(); ++b)
      EXPECT_GT(difference(cells[i], cells[b]), 0.04)
          << kCellTexts[i] << " draws like a character no font has: " << cells_png;
  }
  EXPECT_GT(difference(cells[0], cells[1]), 0.04) << "设 and 置 draw the same shape: " << cells_png;
}

}  // namespace
}  // namespace tovix
