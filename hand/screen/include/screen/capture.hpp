#pragma once
// Screenshots: the reduction and JPEG encoding of a capture, the black
// painting of what must not be seen, the screen_shot tool and the capture
// behind the page's grab_screen command.
#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "link/services.hpp"
#include "platform/screen.hpp"

namespace tovix::screen {

struct ScreenState;

// The factor of the box filter: the longer side is brought to 1,920 pixels at most.
std::uint32_t reduction_factor(std::uint32_t width, std::uint32_t height);
// Each block of g × g pixels averaged (rounded down) per colour; the columns
// and rows past the last whole block dropped.
platform::ScreenImage reduce_box(const platform::ScreenImage& image, std::uint32_t g);

struct EncodedPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string jpeg;
};
// Baseline JFIF, quality 80, 4:2:0, standard Huffman tables; an empty picture is an error.
Result<EncodedPicture> encode_capture_jpeg(const platform::ScreenImage& image);

// Sets the pixels of `rect` (capture coordinates) to black where it overlaps the picture.
void paint_black(platform::ScreenImage& image, platform::ScreenFrame rect);

link::ScreenReply screen_shot(ScreenState& state, const boost::json::object& args);

// The capture for grab_screen: the primary screen, unmasked (the user asks for it),
// read by `capture`. Like start_screen_thread's backend, the default names the
// backend's function here, so the program or test that links a backend refers
// to it and this library does not depend on where the linker meets the backend.
std::shared_ptr<link::ScreenCapture> desktop_capture(
    std::function<std::optional<platform::ScreenImage>()> capture = platform::capture_primary_screen);

}  // namespace tovix::screen
