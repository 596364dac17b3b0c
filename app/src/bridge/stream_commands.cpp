// The event-stream commands: `stream_open` relays a cloud event stream to the
// page's channel and answers its id, `stream_close` stops a stream.
#include "app/bridge/stream_commands.hpp"

#include "app/bridge/commands.hpp"
#include "app/state/app_state.hpp"
#include "cloud/stream.hpp"
#include "core/json.hpp"

namespace tovix::app {

namespace {

// Opens the stream and answers with its id; each failure on the way sends its own error and
// returns, so one answer goes out.
void stream_open(CommandCall call) {
  auto state = app_state(*call.app);
  if (!state || !state->session) {
    call.reply(app_state_missing("stream_open"));
    return;
  }
  // read_channel takes a whole Invocation, so one is rebuilt from the call. Its reply stays empty,
  // which leaves answering to call.reply alone.
  platform::Invocation args_of{.window = call.window,
                               .command = "stream_open",
                               .args = call.args,
                               .reply = {},
                               .open_channel = call.open_channel};
  auto channel = platform::read_channel(args_of, "channel");
  if (!channel) {
    call.reply(std::unexpected(channel.error()));
    return;
  }
  auto id = cloud::open_event_stream(state->session, call.args.at("path").as_string(), std::move(*channel));
  if (!id)
    call.reply.reject(id.error().message);
  else
    call.reply.resolve(*id);
}

void stream_close(CommandCall call) {
  auto state = app_state(*call.app);
  if (!state || !state->session) {
    call.reply(app_state_missing("stream_close"));
    return;
  }
  // check_args accepted id as a count of at most 4294967295, so narrowing it to 32 bits loses
  // nothing. The answer is null in either case.
  if (auto id = json::as_uint64(call.args.at("id"))) cloud::close_event_stream(*state->session, std::uint32_t(*id));
  call.reply.resolve(nullptr);
}

}  // namespace

void register_stream_commands() {
  register_command_body("stream_open", stream_open);
  register_command_body("stream_close", stream_close);
}

}  // namespace tovix::app
