#pragma once
// The grab_screen command: a screenshot of the primary screen for the web
// interface, as Base64 JPEG text.
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

#include "core/blocking_pool.hpp"
#include "core/error.hpp"
#include "link/services.hpp"

namespace tovix::link {

// Captures, encodes and Base64-encodes on the calling thread. Errors carry
// the command's texts: "截不下来" (no capture), "图压不成 JPEG" (encoding failed).
Result<std::string> grab_screen(ScreenCapture& capture);

// The command body: one task on the blocking pool, awaited.
boost::asio::awaitable<Result<std::string>> grab_screen_command(BlockingPool& pool,
                                                                std::shared_ptr<ScreenCapture> capture);

}  // namespace tovix::link
