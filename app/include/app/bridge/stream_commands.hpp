#pragma once
// The event-stream commands of the pages (stream_commands.cpp).

namespace tovix::app {

// Registers the bodies of `stream_open` and `stream_close`.
void register_stream_commands();

}  // namespace tovix::app
