#pragma once
// Event streams for the pages: the program holds a cloud call that answers
// with server-sent events and hands each event to the page's channel as a
// StreamEvent: {"kind":"open"} once the head arrived, {"kind":"message",
// "data": text} per event, and one {"kind":"error"} when the stream ends for
// whatever reason. A stream closed by the page sends nothing more.
#include <boost/json/value.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "cloud/session.hpp"
#include "core/error.hpp"
#include "platform/app.hpp"

namespace tovix::cloud {

// The StreamEvent values.
boost::json::value stream_open_event();
boost::json::value stream_message_event(std::string data);
boost::json::value stream_error_event();

// Starts the stream of "/api" + `path` on the session's stream client and
// returns its id (1 for the first stream of the session, then counting up).
// A path that makes no URL fails with the URL error text; then no id is taken.
Result<std::uint32_t> open_event_stream(std::shared_ptr<ApiSession> session, std::string_view path,
                                        std::shared_ptr<platform::Channel> channel);

// Stops the stream `id` and forgets it; an id that is not open does nothing.
// Once this returns, the stream's channel gets no further message.
void close_event_stream(ApiSession& session, std::uint32_t id);

}  // namespace tovix::cloud
