// Feeds arbitrary bytes to the event-stream parser twice: whole, and cut
// into pieces of a size the first byte picks. Both must give the same events
// and retry time (a character or a CRLF split between reads stays whole), and
// every event's text is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "cloud/sse.hpp"
#include "core/utf8.hpp"

using namespace tovix;
using cloud::SseEvent;
using cloud::SseParser;

namespace {

struct Outcome {
  std::vector<SseEvent> events;
  bool ok = true;
  std::optional<std::uint64_t> retry;
};

Outcome run(std::string_view text, std::size_t piece) {
  Outcome out;
  SseParser p;
  for (std::size_t at = 0; at < text.size() && out.ok; at += piece) out.ok = p.feed(text.substr(at, piece), out.events);
  out.retry = p.retry_ms();
  return out;
}

bool same(const SseEvent& a, const SseEvent& b) {
  return a.type == b.type && a.data == b.data && a.last_event_id == b.last_event_id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t piece = data[0] % 16 + 1;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  Outcome whole = run(text, text.size() + 1);
  Outcome cut = run(text, piece);
  if (whole.ok != cut.ok || whole.retry != cut.retry || whole.events.size() != cut.events.size()) std::abort();
  for (std::size_t i = 0; i < whole.events.size(); ++i) {
    const SseEvent& e = whole.events[i];
    if (!same(e, cut.events[i])) std::abort();
    if (!utf8::valid(e.type) || !utf8::valid(e.data) || !utf8::valid(e.last_event_id)) std::abort();
  }

  // The decoder alone: pieces give the text of the whole.
  cloud::Utf8Stream a, b;
  std::string all, parts;
  a.decode(text, all);
  a.finish(all);
  for (std::size_t at = 0; at < text.size(); at += piece) b.decode(text.substr(at, piece), parts);
  b.finish(parts);
  if (all != parts || !utf8::valid(all)) std::abort();
  return 0;
}
