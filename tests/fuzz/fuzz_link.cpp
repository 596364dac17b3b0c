// Feeds arbitrary text to the device link as one incoming message: the
// message reader, the forgiving tool-call reader and everything built from a
// call (its activity line and its result messages).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json.hpp"
#include "core/utf8.hpp"
#include "link/link_message.hpp"
#include "link/tool_call.hpp"

using namespace tovix;
using link::LinkMessage;

namespace {

void read_call(const boost::json::value& message) {
  link::ToolCall call = link::read_tool_call(message);
  std::string label = link::activity_label(call);
  if (!utf8::valid(label) && utf8::valid(call.tool)) std::abort();
  (void)json::write(link::tool_error_result(call.id, call.tool));
  (void)json::write(link::tool_output_result(call.id, label));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  LinkMessage m = link::read_link_message(text);
  switch (m.kind) {
    case LinkMessage::Kind::call: read_call(m.value); break;
    case LinkMessage::Kind::answer:
      if (!m.value.is_object()) std::abort();
      break;
    case LinkMessage::Kind::welcome:
    case LinkMessage::Kind::ignored:
      if (!m.value.is_null()) std::abort();
      break;
  }
  if (m.kind != LinkMessage::Kind::welcome && !m.prefix.empty()) std::abort();
  // Any JSON at all is read as a call without failing.
  if (auto v = json::parse(text)) read_call(*v);

  return 0;
}
