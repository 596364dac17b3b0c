#pragma once
// Server-sent event stream parsing (the HTML standard's event-stream format):
// bytes in as they arrive, complete events out. The bytes are decoded as UTF-8
// across pieces (a character split between two network reads stays whole),
// invalid sequences become U+FFFD, a leading byte-order mark is dropped, and
// lines may end in CR, LF or CRLF.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovix::cloud {

// UTF-8 decoding that keeps an incomplete sequence at the end of one piece
// for the next one.
class Utf8Stream {
 public:
  // Appends the decoded text of `bytes` to `out`.
  void decode(std::string_view bytes, std::string& out);
  // The end of input: an incomplete sequence left over becomes U+FFFD.
  void finish(std::string& out);

 private:
  std::string pending_;  // the start of a sequence cut by the piece's end (at most 3 bytes)
};

struct SseEvent {
  std::string type = "message";  // the "event" field, "message" when absent
  std::string data;
  std::string last_event_id;
};

class SseParser {
 public:
  // An event or a line larger than this ends the stream as broken.
  static constexpr std::size_t kMaxPending = 32 * 1024 * 1024;

  // Feeds one piece of the body; complete events are appended to `events`.
  // False when the stream broke a bound (the caller ends it).
  bool feed(std::string_view bytes, std::vector<SseEvent>& events);
  // The retry time the stream asked for, if any.
  std::optional<std::uint64_t> retry_ms() const { return retry_; }

 private:
  void line(std::string_view l, std::vector<SseEvent>& events);

  Utf8Stream utf8_;
  std::string text_;       // decoded text not yet split into lines
  std::size_t scan_ = 0;   // where the search for a line end resumes
  bool first_ = true;      // a byte-order mark may still come
  bool after_cr_ = false;  // the last piece ended in CR: a following LF belongs to it
  std::string data_;
  std::string type_;
  std::string last_id_;
  std::optional<std::uint64_t> retry_;
};

}  // namespace tovix::cloud
