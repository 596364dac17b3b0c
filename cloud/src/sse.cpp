#include "cloud/sse.hpp"

namespace tovix::cloud {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the sequence a lead byte starts (0 for a byte that cannot lead).
int sequence_length(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

// Whether `c` may be the second byte after lead `lead` (the standard's bounds).
bool second_ok(unsigned char lead, unsigned char c) {
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead == 0xE0) lo = 0xA0;
  if (lead == 0xED) hi = 0x9F;
  if (lead == 0xF0) lo = 0x90;
  if (lead == 0xF4) hi = 0x8F;
  return c >= lo && c <= hi;
}

// Decodes `in` whole; an incomplete but so far valid sequence at the end is
// returned in `rest` when `keep_rest`, else replaced.
void decode_into(std::string_view in, std::string& out, std::string& rest, bool keep_rest) {
  std::size_t i = 0, n = in.size();
  while (i < n) {
    // Runs of ASCII go through in one piece.
    std::size_t j = i;
    while (j < n && static_cast<unsigned char>(in[j]) < 0x80) ++j;
    out.append(in.substr(i, j - i));
    i = j;
    if (i >= n) break;
    auto lead = static_cast<unsigned char>(in[i]);
    int len = sequence_length(lead);
    if (len == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t k = 1;
    bool broken = false;
    while (k < std::size_t(len)) {
      if (i + k >= n) break;
      auto c = static_cast<unsigned char>(in[i + k]);
      bool ok = k == 1 ? second_ok(lead, c) : (c >= 0x80 && c <= 0xBF);
      if (!ok) {
        broken = true;
        break;
      }
      ++k;
    }
    if (broken) {
      out += kReplacement;  // the maximal valid prefix becomes one replacement
      i += k;
      continue;
    }
    if (k < std::size_t(len)) {  // cut by the end of the input
      if (keep_rest) rest.assign(in.substr(i));
      else out += kReplacement;
      return;
    }
    out.append(in.substr(i, std::size_t(len)));
    i += std::size_t(len);
  }
}

}  // namespace

void Utf8Stream::decode(std::string_view bytes, std::string& out) {
  if (!pending_.empty()) {
    // Complete the sequence cut at the end of the last piece.
    auto lead = static_cast<unsigned char>(pending_[0]);
    std::size_t need = std::size_t(sequence_length(lead));
    std::size_t used = 0;
    while (pending_.size() < need && used < bytes.size()) {
      auto c = static_cast<unsigned char>(bytes[used]);
      bool ok = pending_.size() == 1 ? second_ok(lead, c) : (c >= 0x80 && c <= 0xBF);
      if (!ok) break;
      pending_.push_back(char(c));
      ++used;
    }
    bytes.remove_prefix(used);
    if (pending_.size() == need) {
      out += pending_;
    } else if (bytes.empty()) {
      return;  // still cut: wait for the next piece
    } else {
      out += kReplacement;  // broken by the byte that follows
    }
    pending_.clear();
  }
  decode_into(bytes, out, pending_, true);
}

void Utf8Stream::finish(std::string& out) {
  if (!pending_.empty()) out += kReplacement;
  pending_.clear();
}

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
  scan_ = text_.size();
  return text_.size() + data_.size() <= kMaxPending;
}

void SseParser::line(std::string_view l, std::vector<SseEvent>& events) {
  if (l.empty()) {
    // Dispatch: an event needs data.
    if (!data_.empty()) {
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
    if (!value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos && value.size() < 19)
      retry_ = std::stoull(std::string(value));
  }
}

}  // namespace tovix::cloud
