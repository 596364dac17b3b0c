/*
 * Turns the bytes of an event stream, cut at arbitrary points, into complete events. Utf8Stream
 * holds back an unfinished character, SseParser::feed cuts the text into lines, and line() gathers
 * fields until an empty line completes an event. All of them keep state between calls, so one
 * parser serves one stream and must get its pieces in order.
 */
#include "cloud/sse.hpp"

#include "core/utf8.hpp"

namespace tovix::cloud {

void Utf8Stream::decode(std::string_view bytes, std::string& out) {
  std::string joined;
  if (!pending_.empty()) {
    joined = pending_ + std::string(bytes);
    bytes = joined;
  }
  // If a piece ends in E4 B8, both bytes wait in pending_ until the next piece brings the third.
  std::size_t tail = utf8::incomplete_tail(bytes);
  utf8::append_lossy(out, bytes.substr(0, bytes.size() - tail));
  pending_.assign(bytes.substr(bytes.size() - tail));
}

void Utf8Stream::finish(std::string& out) {
  if (!pending_.empty()) out += "\xEF\xBF\xBD";
  pending_.clear();
}

// False means that the unfinished line and event data together exceed kMaxPending; events found so
// far are still in `events`.
bool SseParser::feed(std::string_view bytes, std::vector<SseEvent>& events) {
  std::size_t before = text_.size();
  utf8_.decode(bytes, text_);
  if (first_ && text_.size() > before) {
    if (text_.size() >= 3) {
      if (std::string_view(text_).substr(0, 3) == "\xEF\xBB\xBF") text_.erase(0, 3);
      first_ = false;
    } else if (std::string_view("\xEF\xBB\xBF").substr(0, text_.size()) != text_) {
      first_ = false;
    } else {
      return true;  // could still be a byte-order mark
    }
  }
  std::size_t start = 0;
  // A CR that ended the last piece already closed its line, so an LF arriving first now belongs to
  // it.
  if (after_cr_ && !text_.empty()) {
    if (text_[0] == '\n') start = 1;
    after_cr_ = false;
  }
  std::size_t pos = std::max(scan_, start);
  for (;;) {
    std::size_t end = text_.find_first_of("\r\n", pos);
    if (end == std::string::npos) break;
    line(std::string_view(text_).substr(start, end - start), events);
    if (text_[end] == '\r') {
      if (end + 1 < text_.size()) {
        start = text_[end + 1] == '\n' ? end + 2 : end + 1;
      } else {
        start = end + 1;
        after_cr_ = true;
      }
    } else {
      start = end + 1;
    }
    pos = start;
  }
  text_.erase(0, start);
  // What is left has no line end, so the next call searches only the new text.
  scan_ = text_.size();
  return text_.size() + data_.size() <= kMaxPending;
}

void SseParser::line(std::string_view l, std::vector<SseEvent>& events) {
  if (l.empty()) {
    // Dispatch: an event needs data.
    if (!data_.empty()) {
      // Each data line added a newline: "a" and "b" give "a\nb" once the last is dropped.
      if (data_.back() == '\n') data_.pop_back();
      events.push_back(SseEvent{type_.empty() ? "message" : type_, std::move(data_), last_id_});
    }
    data_.clear();
    type_.clear();
    return;
  }
  if (l.front() == ':') return;  // comment
  std::string_view field = l, value;
  if (auto colon = l.find(':'); colon != std::string_view::npos) {
    field = l.substr(0, colon);
    value = l.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  }
  if (field == "data") {
    data_.append(value);
    data_.push_back('\n');
  } else if (field == "event") {
    type_.assign(value);
  } else if (field == "id") {
    if (value.find('\0') == std::string_view::npos) last_id_.assign(value);
  } else if (field == "retry") {
    // At most 18 digits, which stoull can hold without throwing.
    if (!value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos && value.size() < 19)
      retry_ = std::stoull(std::string(value));
  }
}

}  // namespace tovix::cloud
