/*
 * Turns pixels from the screen backend into the base64 JPEG that a screenshot reply carries. A
 * request without an app takes the primary monitor and paints a list of windows black. A request
 * with an app resolves it to a window, refuses if a guard objects, and prefers the window's own
 * pixels over a copy of that part of the screen. Both paths end in finish, which paints the masks
 * before it scales and compresses. A small adapter at the end lets link code use a capture
 * callback with the same encoder.
 */
#include "screen/capture.hpp"

#include <fmt/format.h>
#include <turbojpeg.h>

#include <algorithm>

#include "core/base64.hpp"
#include "screen/guards.hpp"
#include "screen/screen.hpp"
#include "screen/tree.hpp"
#include "screen/windows.hpp"

namespace tovix::screen {

namespace bj = boost::json;
using platform::ScreenFrame;
using platform::ScreenImage;

// Rounds longer / 1920 up, so that the longer side ends at 1920 or less: 1920 gives 3839 / 1920 =
// 1, 1921 gives 2, 3840 gives 5759 / 1920 = 2. The outer max keeps the factor at 1 for an empty
// picture, so it can be used as a divisor.
std::uint32_t reduction_factor(std::uint32_t width, std::uint32_t height) {
  auto longer = std::max(width, height);
  return std::max<std::uint32_t>(1, (longer + 1919) / 1920);
}

// Averages each g×g block into one pixel. The integer divisions drop leftover columns and rows at
// the right and bottom: 1921 wide at g = 2 becomes 960. A side shorter than g becomes 0, which
// encode_capture_jpeg rejects. The source rows must be packed, width × 3 bytes each, with no
// padding.
ScreenImage reduce_box(const ScreenImage& image, std::uint32_t g) {
  if (g <= 1) return image;
  ScreenImage out{image.width / g, image.height / g, {}};
  out.rgb.assign(std::size_t(out.width) * out.height * 3, 0);
  const std::size_t row_bytes = std::size_t(image.width) * 3;
  if (g == 2) {
    // The common case (a 4K screen): each block's four pixels summed directly.
    for (std::uint32_t by = 0; by < out.height; ++by) {
      // Both row pointers are worked out afresh from `by`, so an odd last column, which the inner
      // loop never reaches, doesn't shift the next row.
      const auto* a = image.rgb.data() + std::size_t(by) * 2 * row_bytes;
      const auto* b = a + row_bytes;
      auto* dst = out.rgb.data() + std::size_t(by) * out.width * 3;
      for (std::size_t i = 0; i < std::size_t(out.width) * 3; i += 3, a += 6, b += 6, dst += 3) {
        // The bytes are promoted to int before adding, so four times 255 is 1020 and the shift by
        // 2 brings it back to 255 without overflow.
        dst[0] = std::uint8_t((a[0] + a[3] + b[0] + b[3]) >> 2);
        dst[1] = std::uint8_t((a[1] + a[4] + b[1] + b[4]) >> 2);
        dst[2] = std::uint8_t((a[2] + a[5] + b[2] + b[5]) >> 2);
      }
    }
    return out;
  }
  // Column sums of one band of g rows, then each block's sum from them: one pass over the pixels.
  std::vector<std::uint32_t> sums(std::size_t(out.width) * 3);
  // The sums hold up to 255 × area, so the division always fits a byte again: for g = 3 at most
  // 2295 / 9 = 255.
  const std::uint32_t area = g * g;
  for (std::uint32_t by = 0; by < out.height; ++by) {
    std::ranges::fill(sums, 0);
    for (std::uint32_t dy = 0; dy < g; ++dy) {
      const auto* row = image.rgb.data() + std::size_t(by * g + dy) * row_bytes;
      for (std::uint32_t bx = 0; bx < out.width; ++bx) {
        const auto* p = row + std::size_t(bx) * g * 3;
        auto* s = &sums[std::size_t(bx) * 3];
        for (std::uint32_t dx = 0; dx < g; ++dx, p += 3) {
          s[0] += p[0];
          s[1] += p[1];
          s[2] += p[2];
        }
      }
    }
    auto* dst = out.rgb.data() + std::size_t(by) * out.width * 3;
    for (std::size_t i = 0; i < sums.size(); ++i) dst[i] = std::uint8_t(sums[i] / area);
  }
  return out;
}

// Reduces first, so the size limits and the returned width and height are those of the smaller
// picture, not of the one passed in.
Result<EncodedPicture> encode_capture_jpeg(const ScreenImage& image) {
  auto reduced = reduce_box(image, reduction_factor(image.width, image.height));
  // tjCompress2 gets a bare pointer and reads width × height × 3 bytes from it, so the buffer's
  // length has to be proved here. 65535 is the largest side the JPEG format can record.
  if (reduced.width == 0 || reduced.height == 0 || reduced.width > 65535 || reduced.height > 65535 ||
      reduced.rgb.size() != std::size_t(reduced.width) * reduced.height * 3)
    return fail("jpeg", "empty or oversized picture");
  tjhandle tj = tjInitCompress();
  if (!tj) return fail("jpeg", tjGetErrorStr());
  // With a null buffer TurboJPEG allocates the output itself. It must go back through tjFree,
  // after the bytes are copied into `out`.
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  int rc = tjCompress2(tj, reduced.rgb.data(), int(reduced.width), 0, int(reduced.height), TJPF_RGB, &buf, &size,
                       TJSAMP_420, 80, 0);
  // The message belongs to the handle, so it is copied before tjDestroy.
  std::string error = rc == 0 ? "" : tjGetErrorStr2(tj);
  EncodedPicture out{reduced.width, reduced.height, {}};
  if (rc == 0) out.jpeg.assign(reinterpret_cast<const char*>(buf), size);
  tjFree(buf);
  tjDestroy(tj);
  if (rc != 0) return fail("jpeg", error);
  return out;
}

// Takes `r` relative to the picture's top left corner and paints the part that lies inside. The
// edges are computed in 64 bits and then clamped: x = -20 with width 50 on a picture 100 wide
// paints columns 0 to 29. Row offsets assume packed rows of w × 3 bytes.
void paint_black(ScreenImage& image, ScreenFrame r) {
  auto clamp = [](std::int64_t v, std::int64_t hi) { return std::clamp<std::int64_t>(v, 0, hi); };
  std::int64_t w = image.width, h = image.height;
  std::int64_t left = clamp(r.x, w), right = clamp(std::int64_t(r.x) + r.width, w);
  std::int64_t top = clamp(r.y, h), bottom = clamp(std::int64_t(r.y) + r.height, h);
  if (std::int64_t(r.y) + r.height < 0 || bottom <= top || right <= left) return;
  for (auto y = top; y < bottom; ++y) {
    auto* row = image.rgb.data() + std::size_t(y * w * 3);
    std::fill(row + left * 3, row + right * 3, std::uint8_t(0));
  }
}

namespace {

link::ScreenReply reply(bool ok, std::string text) { return {.ok = ok, .text = std::move(text), .image = {}}; }

// The right and bottom edges are exclusive, so windows that merely touch don't overlap: one at x =
// 0 with width 100 and one at x = 100 fail the test 100 < 100.
bool overlaps(const ScreenFrame& a, const ScreenFrame& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// What a whole-screen picture must not show, in root coordinates: this
// program's own windows, password managers, and browsers on our own pages.
std::vector<ScreenFrame> mask_list(ScreenState& state, const std::vector<AppWindow>& windows) {
  auto& b = *state.backend;
  // The lambda returns a copy, so the hosts can be used after read() has returned.
  auto hosts = state.own_hosts->read([](const std::vector<std::string>& h) { return h; });
  std::vector<ScreenFrame> out;
  auto own = b.own_pid();
  // Own windows are found by process id in the backend's window list, the others by program and
  // title in `windows`. A frame that lands in the list twice is just painted twice.
  for (auto& w : b.list_windows())
    if (w.pid == own && w.viewable && !w.minimised && !w.cloaked) out.push_back(w.frame);
  for (auto& w : windows) {
    if (w.minimised || w.cloaked) continue;
    // No field values are passed, so for a browser the title alone decides here.
    if (password_manager_check(w.exe, w.name, w.title) || check_target_window(w.exe, w.title, {}, hosts))
      out.push_back(w.frame);
  }
  return out;
}

link::ScreenReply finish(std::optional<ScreenImage> picture, ScreenFrame origin, const std::vector<ScreenFrame>& masks,
                         std::string target) {
  if (!picture) return reply(false, "截不下来（窗口收着、或者显示器睡着了）");
  // The masks are in root coordinates and the picture starts at `origin`: with an origin of x =
  // 1920, a mask at 1930 is painted from column 10. This has to come before encoding, because the
  // reduction changes the scale.
  for (auto& m : masks) paint_black(*picture, {m.x - origin.x, m.y - origin.y, m.width, m.height});
  if (!masks.empty()) target = fmt::format("{}，密码管理器和 Tovix 自己的窗口涂黑了", target);
  auto encoded = encode_capture_jpeg(*picture);
  if (!encoded) return reply(false, "图压不成 JPEG");
  auto r = reply(true, fmt::format("截好了：{}（{}×{}）", target, encoded->width, encoded->height));
  r.image = base64::encode(encoded->jpeg);
  return r;
}

}  // namespace

link::ScreenReply screen_shot(ScreenState& state, const bj::object& args) {
  auto& b = *state.backend;
  auto app = arg_text(args, "app");
  auto windows = list_app_windows(b, state.processes);
  if (app.empty()) {
    auto masks = mask_list(state, windows);
    auto screen = b.primary_monitor();
    return finish(b.capture_area(screen), screen, masks, "整个主屏幕");
  }
  auto resolved = resolve_app(app, windows);
  if (!resolved) return reply(false, resolved.error().message);
  auto window = pick_window(*resolved, arg_int(args, "window"));
  if (!window) return reply(false, window.error().message);
  // Refused before a single pixel is taken, unlike the whole-screen path, which blacks such
  // windows out.
  if (auto refusal = password_manager_check(window->exe, window->name, window->title))
    return reply(false, "[不许做] " + *refusal);
  // The snapshot is taken just to learn whether take_snapshot refuses this window; its content
  // isn't used. When automation failed to start, that question can't be answered, so the picture
  // is refused as well.
  if (is_browser(window->exe)) {
    if (!state.start_error.empty()) return reply(false, automation_down_text(state));
    auto hosts = state.own_hosts->read([](const std::vector<std::string>& h) { return h; });
    SnapshotContext ctx{.backend = b, .own_hosts = std::move(hosts), .limits = state.limits, .draw_id = state.draw_id};
    if (auto snap = take_snapshot(ctx, *window); !snap) return reply(false, snap.error().message);
  }
  // A window that is not shown has no pixels on the screen to stand in for its own.
  if (window->minimised || window->cloaked) return reply(false, "截不下来（窗口收着、或者不在当前桌面）");
  auto target = fmt::format("「{}」的窗口", window->name);
  if (auto own = b.capture_window(window->handle)) return finish(std::move(own), window->frame, {}, target);
  // Without a compositing manager the window is copied from the screen: what
  // covers it is in the picture, so the whole-screen rules black it out there.
  std::vector<ScreenFrame> masks;
  // Masks outside the window are dropped, because finish adds its note about blacked-out windows
  // whenever the list isn't empty.
  for (auto& m : mask_list(state, windows))
    if (overlaps(m, window->frame)) masks.push_back(m);
  // The picture starts where the frame meets the screen.
  ScreenFrame origin{std::max(0, window->frame.x), std::max(0, window->frame.y), 0, 0};
  return finish(b.capture_area(window->frame), origin, masks, target);
}

namespace {

// Adapts a capture callback to the link interface. capture_primary moves the pixels out at full
// size; the reduction happens later, in encode_jpeg.
class DesktopCapture final : public link::ScreenCapture {
 public:
  explicit DesktopCapture(std::function<std::optional<ScreenImage>()> capture) : capture_(std::move(capture)) {}
  std::optional<link::RgbImage> capture_primary() override {
    auto picture = capture_();
    if (!picture) return std::nullopt;
    return link::RgbImage{int(picture->width), int(picture->height), std::move(picture->rgb)};
  }
  Result<std::string> encode_jpeg(const link::RgbImage& image) override {
    // The link type has signed sides. A negative one becomes 0 here, which the encoder rejects,
    // instead of wrapping round to a huge unsigned number.
    ScreenImage picture{std::uint32_t(std::max(image.width, 0)), std::uint32_t(std::max(image.height, 0)),
                        image.pixels};
    auto encoded = TOVIX_TRY(encode_capture_jpeg(picture));
    return std::move(encoded.jpeg);
  }

 private:
  std::function<std::optional<ScreenImage>()> capture_;
};

}  // namespace

std::shared_ptr<link::ScreenCapture> desktop_capture(std::function<std::optional<ScreenImage>()> capture) {
  return std::make_shared<DesktopCapture>(std::move(capture));
}

}  // namespace tovix::screen
