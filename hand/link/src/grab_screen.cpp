#include "link/grab_screen.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/base64.hpp"

namespace tovix::link {

namespace {

boost::asio::awaitable<Result<std::string>> grab_on_pool(std::shared_ptr<ScreenCapture> capture) {
  co_return grab_screen(*capture);
}

}  // namespace

Result<std::string> grab_screen(ScreenCapture& capture) {
  auto image = capture.capture_primary();
  if (!image) return fail("capture", "截不下来");
  auto jpeg = capture.encode_jpeg(*image);
  if (!jpeg) return fail("jpeg", "图压不成 JPEG");
  return base64::encode(*jpeg);
}

boost::asio::awaitable<Result<std::string>> grab_screen_command(boost::asio::thread_pool& pool,
                                                                std::shared_ptr<ScreenCapture> capture) {
  if (!capture) capture = unavailable_capture();
  co_return co_await boost::asio::co_spawn(pool.get_executor(), grab_on_pool(std::move(capture)),
                                           boost::asio::use_awaitable);
}

}  // namespace tovix::link
