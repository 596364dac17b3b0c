#include "link/grab_screen.hpp"

#include "core/base64.hpp"
#include "core/runtime.hpp"

namespace tovix::link {

Result<std::string> grab_screen(ScreenCapture& capture) {
  auto image = capture.capture_primary();
  if (!image) return fail("capture", "截不下来");
  auto jpeg = capture.encode_jpeg(*image);
  if (!jpeg) return fail("jpeg", "图压不成 JPEG");
  return base64::encode(*jpeg);
}

boost::asio::awaitable<Result<std::string>> grab_screen_command(BlockingPool& pool,
                                                                std::shared_ptr<ScreenCapture> capture) {
  if (!capture) capture = unavailable_capture();
  // Named, not a temporary inside the co_await: GCC 12 destroys such
  // temporaries twice.
  auto job = [capture] { return grab_screen(*capture); };
  auto result = co_await on_blocking_pool(pool, std::move(job));
  co_return result;
}

}  // namespace tovix::link
