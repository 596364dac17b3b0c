// The text routines shared with the screen tools, and grab_screen.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "core/base64.hpp"
#include "link/grab_screen.hpp"
#include "link/text.hpp"

namespace tovix::link {
namespace {

TEST(Text, CollapseWhitespace) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""}, {"  a  b\t\nc  ", "a b c"}, {"\u3000全角\u00a0空格\u2003", "全角 空格"}, {"one", "one"}, {" \n\t ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(collapse_whitespace(c.in), c.out) << c.in;
}

TEST(Text, TruncateCountsCharactersNotBytes) {
  EXPECT_EQ(truncate_chars("abcdef", 4), "abc…");
  EXPECT_EQ(truncate_chars("abcd", 4), "abcd");
  EXPECT_EQ(truncate_chars("文件名很长很长", 5), "文件名很…");
  EXPECT_EQ(truncate_chars("文件", 5), "文件");
  EXPECT_EQ(truncate_chars("😀😀😀", 2), "😀…");
}

TEST(Text, StringArg) {
  boost::json::object args{{"a", "  x   y "}, {"n", 5}};
  EXPECT_EQ(string_arg(args, "a"), "x y");
  EXPECT_EQ(string_arg(args, "n"), "");
  EXPECT_EQ(string_arg(args, "missing"), "");
}

class FakeCapture : public ScreenCapture {
 public:
  bool capture_ok = true;
  bool encode_ok = true;
  std::optional<RgbImage> capture_primary() override {
    if (!capture_ok) return std::nullopt;
    return RgbImage{2, 1, {1, 2, 3, 4, 5, 6}};
  }
  Result<std::string> encode_jpeg(const RgbImage& image) override {
    if (!encode_ok) return fail("jpeg", "bad");
    return std::string("JPEG") + std::to_string(image.width);
  }
};

TEST(GrabScreen, Base64JpegOrTheCommandsTexts) {
  FakeCapture cap;
  EXPECT_EQ(grab_screen(cap), base64::encode("JPEG2"));
  cap.encode_ok = false;
  EXPECT_EQ(grab_screen(cap).error().message, "图压不成 JPEG");
  cap.capture_ok = false;
  EXPECT_EQ(grab_screen(cap).error().message, "截不下来");
  EXPECT_EQ(grab_screen(*unavailable_capture()).error().message, "截不下来");
}

TEST(GrabScreen, CommandRunsOnTheBlockingPool) {
  boost::asio::io_context io;
  BlockingPool pool(1);
  auto fut =
      boost::asio::co_spawn(io, grab_screen_command(pool, std::make_shared<FakeCapture>()), boost::asio::use_future);
  io.run();
  EXPECT_EQ(fut.get(), base64::encode("JPEG2"));
}

}  // namespace
}  // namespace tovix::link
