// Screenshots: the reduction, the JPEG the encoder writes, the black painting, and screen_shot over the sim desktop
// (what is masked, what is refused before any capture).
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <string>
#include <vector>

#include "core/base64.hpp"
#include "screen/capture.hpp"
#include "sim_fixture.hpp"

namespace tovix::screen {
namespace {

using platform::ScreenFrame;
using platform::ScreenImage;

struct Decoded {
  int width = 0, height = 0, subsampling = -1;
  std::vector<std::uint8_t> rgb;
  // Rows follow each other without padding, three bytes a pixel: in a picture 10 wide, (2, 1)
  // starts at byte 36. Nothing checks the range, so tests must stay inside width and height.
  std::uint8_t at(int x, int y, int c = 0) const { return rgb[(std::size_t(y) * width + x) * 3 + c]; }
};
Decoded decode(const std::string& jpeg) {
  Decoded d;
  tjhandle tj = tjInitDecompress();
  auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
  int colorspace = 0;
  // The header has to be read first, because the buffer below is sized from it. A failure is
  // recorded by EXPECT but doesn't stop the function.
  EXPECT_EQ(tjDecompressHeader3(tj, data, jpeg.size(), &d.width, &d.height, &d.subsampling, &colorspace), 0);
  d.rgb.resize(std::size_t(d.width) * d.height * 3);
  // The pitch of 0 tells the decoder that rows are tightly packed, as at() assumes.
  EXPECT_EQ(tjDecompress2(tj, data, jpeg.size(), d.rgb.data(), d.width, 0, d.height, TJPF_RGB, 0), 0);
  tjDestroy(tj);
  return d;
}

TEST(ScreenCapture, ReducesToAtMost1920AndEncodesBaselineJfif) {
  struct Case {
    std::uint32_t w, h;
    std::uint32_t out_w, out_h;  // 0: an encoder error
  };
  // Sizes shrink by a whole factor and round down: 1921×100 needs factor 2 and gives 960×50, not
  // 1920 wide. 2560 likewise falls to 1280. A 1×5000 picture would be left with no column at all,
  // hence the error, and an empty picture fails too.
  const Case cases[] = {
      {3840, 2160, 1920, 1080}, {1920, 1080, 1920, 1080}, {2560, 1440, 1280, 720},
      {1921, 100, 960, 50},     {1, 5000, 0, 0},          {0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    auto picture = encode_capture_jpeg(platform::sim_picture(c.w, c.h, 90));
    if (c.out_w == 0) {
      EXPECT_FALSE(picture) << c.w << "×" << c.h;
      continue;
    }
    ASSERT_TRUE(picture) << c.w << "×" << c.h << ": " << picture.error().message;
    EXPECT_EQ(picture->width, c.out_w);
    EXPECT_EQ(picture->height, c.out_h);
    auto d = decode(picture->jpeg);
    EXPECT_EQ(d.width, int(c.out_w));
    EXPECT_EQ(d.height, int(c.out_h));
    EXPECT_EQ(d.subsampling, TJSAMP_420);
    // The source is a flat 90, and the tolerance of 2 allows for lossy compression.
    EXPECT_NEAR(d.at(d.width / 2, d.height / 2), 90, 2);
    // JFIF with no density (units 0, aspect 1:1), then a baseline frame.
    const auto& j = picture->jpeg;
    auto app0 = j.find("JFIF");
    ASSERT_NE(app0, std::string::npos);
    // From the "J", seven bytes cover the four letters, their zero byte and the two version bytes;
    // the units byte and two 2-byte densities follow. The expected string needs its explicit
    // length because it contains zeros.
    EXPECT_EQ(j.substr(app0 + 7, 5), std::string("\x00\x00\x01\x00\x01", 5));
    // FF C0 is the marker of a baseline frame and FF C2 that of a progressive one, so the first
    // must occur and the second must not.
    EXPECT_NE(j.find("\xFF\xC0"), std::string::npos);
    EXPECT_EQ(j.find("\xFF\xC2"), std::string::npos);
  }
}

TEST(ScreenCapture, BoxFilterRoundsDown) {
  // 4×2 pixels, g = 2: two blocks whose red sums are 1+2+3+4 and 5+5+5+6.
  ScreenImage in{4, 2, {}};
  std::vector<std::uint8_t> red = {1, 2, 5, 5, 3, 4, 5, 6};
  // Blue is ten times red, and green stays at 255 so that a block's sum of 1020 would show if it
  // were kept in a single byte.
  for (auto r : red) in.rgb.insert(in.rgb.end(), {r, std::uint8_t(255), std::uint8_t(r * 10)});
  auto out = reduce_box(in, 2);
  EXPECT_EQ(out.width, 2u);
  EXPECT_EQ(out.height, 1u);
  // Red sums of 10 and 21 over four pixels give 2 and 5; blue sums of 100 and 210 give 25 and 52.
  // Rounding to nearest would turn 2.5 and 52.5 into other values.
  EXPECT_EQ(out.rgb, (std::vector<std::uint8_t>{2, 255, 25, 5, 255, 52}));
  // Against the plain definition (each block's mean, rounded down), the trailing partial blocks dropped.
  ScreenImage pattern{13, 7, {}};
  // The 273 bytes run through uneven values, so reading a wrong pixel or channel is likely to
  // change a block's mean.
  for (std::uint32_t i = 0; i < 13 * 7 * 3; ++i) pattern.rgb.push_back(std::uint8_t(i * 37 % 251));
  // 13×7 isn't divisible by any of these factors: the results are 6×3, 4×2 and 3×1, each with
  // columns and rows left over.
  for (std::uint32_t g : {2u, 3u, 4u}) {
    auto got = reduce_box(pattern, g);
    ASSERT_EQ(got.width, 13 / g);
    ASSERT_EQ(got.height, 7 / g);
    for (std::uint32_t y = 0; y < got.height; ++y)
      for (std::uint32_t x = 0; x < got.width; ++x)
        for (std::uint32_t c = 0; c < 3; ++c) {
          std::uint32_t sum = 0;
          for (std::uint32_t dy = 0; dy < g; ++dy)
            for (std::uint32_t dx = 0; dx < g; ++dx) sum += pattern.rgb[((y * g + dy) * 13 + x * g + dx) * 3 + c];
          EXPECT_EQ(got.rgb[(y * got.width + x) * 3 + c], sum / (g * g)) << "g " << g << " at " << x << "," << y;
        }
  }
}

TEST(ScreenCapture, PaintsBlackOnlyWhereTheRectangleMeetsThePicture) {
  struct Case {
    ScreenFrame rect;
    std::size_t black;  // pixels
  };
  // The picture is 10×8. A rectangle at -2,-2 of size 4×4 reaches only the corner's 2×2 pixels,
  // and one starting at 8,5 is cut to 2×3. Starting at x = 10 is already outside, a zero width
  // paints nothing, and an oversized rectangle covers all 80 pixels.
  const Case cases[] = {
      {{2, 2, 3, 4}, 12}, {{-2, -2, 4, 4}, 4}, {{8, 5, 10, 10}, 2 * 3}, {{10, 0, 5, 5}, 0},
      {{0, -9, 5, 5}, 0}, {{0, 0, 0, 5}, 0},   {{0, 0, 100, 100}, 80},
  };
  for (const auto& c : cases) {
    // Filled with 200, so every black pixel counted below was painted.
    auto picture = platform::sim_picture(10, 8, 200);
    paint_black(picture, c.rect);
    std::size_t black = 0;
    for (std::size_t i = 0; i < picture.rgb.size(); i += 3)
      if (picture.rgb[i] == 0 && picture.rgb[i + 1] == 0 && picture.rgb[i + 2] == 0) ++black;
    EXPECT_EQ(black, c.black) << c.rect.x << "," << c.rect.y << " " << c.rect.width << "×" << c.rect.height;
  }
}

// A desktop with an editor, a password manager over part of it, and one of our own windows.
struct Shots : testing::SimScreen {
  Shots() {
    add_window(5, 1, "tovix", "Tovix", "Tovix").frame = {1500, 700, 300, 200};
    add_window(3, 30, "keepassxc", "KeePassXC", "密码库").frame = {100, 100, 200, 100};
    // Added last, which makes it windows[2], the entry the minimised case below changes. Its frame
    // is the default one, 800×600 at 10,20, so the password manager lies over it and our own
    // window doesn't.
    add_window(42, 9, "gedit", "文本编辑器", "笔记.txt");
  }
};

TEST(ScreenShot, WholeScreenMasksOwnAndPasswordManagerWindows) {
  Shots s;
  auto r = s.run("screen_shot");
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "截好了：整个主屏幕，密码管理器和 Tovix 自己的窗口涂黑了（1920×1080）");
  ASSERT_TRUE(r.image);
  auto jpeg = base64::decode(*r.image);
  ASSERT_TRUE(jpeg);
  auto d = decode(*jpeg);
  // The three points are picked from the frames: 200,150 lies in 100..300 × 100..200, 1650,800 in
  // 1500..1800 × 700..900, and 600,400 in neither. Black is tested as below 8 because JPEG doesn't
  // keep exact values.
  EXPECT_LT(d.at(200, 150), 8);   // the password manager
  EXPECT_LT(d.at(1650, 800), 8);  // our own window
  EXPECT_GT(d.at(600, 400), 190);
  EXPECT_EQ(s.desktop->input, (std::vector<std::string>{"capture 0,0 1920x1080"}));
}

TEST(ScreenShot, OneWindow) {
  struct Case {
    const char* args;
    bool composited;
    bool ok;
    std::string text;
    std::vector<std::string> input;
  };
  // A composited desktop captures the window itself, so nothing over it can appear and the text
  // mentions no masking. Both refusals expect an empty input list: they must come before any
  // capture.
  const Case cases[] = {
      {R"({"app":"gedit"})", true, true, "截好了：「文本编辑器」的窗口（800×600）", {"capture window 42"}},
      // Copied from the screen: the password manager over it is blacked out.
      {R"({"app":"gedit"})",
       false,
       true,
       "截好了：「文本编辑器」的窗口，密码管理器和 Tovix 自己的窗口涂黑了（800×600）",
       {"capture 10,20 800x600"}},
      {R"({"app":"keepassxc"})",
       true,
       false,
       "[不许做] 「KeePassXC」是密码管理器 / 凭据管理器，屏幕工具不看也不截——要用里面的东西请用户自己来",
       {}},
      {R"({"app":"gedit","window":7})", true, false, "没有窗口 #7，再 screen_apps 看一次", {}},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh desktop, because the recorded input would otherwise carry over.
    Shots s;
    s.desktop->composited = c.composited;
    auto r = s.run("screen_shot", c.args);
    EXPECT_EQ(r.ok, c.ok) << c.args;
    EXPECT_EQ(r.text, c.text) << c.args;
    EXPECT_EQ(s.desktop->input, c.input) << c.args;
    EXPECT_EQ(bool(r.image), c.ok);
  }
  Shots covered;
  auto r = covered.run("screen_shot", R"({"app":"gedit"})");
  auto jpeg = base64::decode(*r.image);
  auto d = decode(*jpeg);
  EXPECT_LT(d.at(190, 130), 8);  // the password manager at 100..300 × 100..200 on the screen, less the window's 10, 20
  EXPECT_GT(d.at(500, 400), 190);

  // The two failures word their reason differently: a single window may be on another desktop,
  // while for the whole screen the display may be asleep.
  Shots hidden;
  hidden.desktop->windows[2].minimised = true;
  EXPECT_EQ(hidden.run("screen_shot", R"({"app":"gedit"})").text, "截不下来（窗口收着、或者不在当前桌面）");
  Shots dark;
  dark.desktop->picture = false;
  EXPECT_EQ(dark.run("screen_shot").text, "截不下来（窗口收着、或者显示器睡着了）");
}

}  // namespace
}  // namespace tovix::screen
