// RFC 2047 encoded words and IMAP modified UTF-7.
#include <vector>

#include "core/ascii.hpp"
#include "core/base64.hpp"
#include "maillib/mime.hpp"
#include "mime/text_util.hpp"

namespace tovix::maillib {

namespace {
using ascii::hex_value;
using ascii::is_hex_digit;

// Positions inside one text that make the encoded-word search constant-time per
// step, so that a header full of "=?" stays linear.
class WordIndex {
 public:
  explicit WordIndex(std::string_view text) : text_(text) {
    const std::size_t n = text.size();
    next_close_.assign(n + 1, npos);
    question_count_.assign(n + 1, 0);
    for (std::size_t i = n; i-- > 0;) {
      next_close_[i] = (text[i] == '?' && i + 1 < n && text[i + 1] == '=') ? i : next_close_[i + 1];
    }
    for (std::size_t i = 0; i < n; ++i) question_count_[i + 1] = question_count_[i] + (text[i] == '?');
  }
  static constexpr std::size_t npos = std::string_view::npos;
  // First "?=" starting at or after from.
  std::size_t close_at_or_after(std::size_t from) const { return from < next_close_.size() ? next_close_[from] : npos; }
  std::size_t questions(std::size_t from, std::size_t to) const { return question_count_[to] - question_count_[from]; }
  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
  std::vector<std::size_t> next_close_;
  std::vector<std::size_t> question_count_;
};

struct WordResult {
  bool ok = false;
  EncodedWordError error = EncodedWordError::malformed;
  std::string text;
  std::size_t rest = 0;  // offset of the rest in the indexed text
};
WordResult word_error(EncodedWordError e) { return {false, e, {}, 0}; }

std::string decode_q(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    auto c = static_cast<unsigned char>(in[i]);
    if (c == '=' && i + 2 < in.size() && is_hex_digit(in[i + 1]) && is_hex_digit(in[i + 2])) {
      out.push_back(char(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
      i += 2;
    } else if (c == '_') {
      out.push_back(' ');
    } else {
      out.push_back(char(c));
    }
  }
  return out;
}

// The word starting at `at` (which holds "=?") in the indexed text.
WordResult decode_word_at(const WordIndex& idx, std::size_t at) {
  std::string_view text = idx.text();
  std::size_t close = idx.close_at_or_after(at + 2);
  if (close == WordIndex::npos) return word_error(EncodedWordError::no_terminator);
  std::size_t inner_begin = at + 2, inner_end = close, rest = close + 2;
  std::string inner_joined;  // only when the Q-text rescue joins two pieces
  const std::size_t n = text.size();
  if (n - rest >= 2 && is_hex_digit(text[rest]) && is_hex_digit(text[rest + 1]) &&
      idx.questions(inner_begin, inner_end) < 2) {
    std::size_t second = idx.close_at_or_after(rest);
    if (second != WordIndex::npos) {
      inner_end = second;
      rest = second + 2;
    } else {
      inner_end = n;
      rest = n;
    }
  }
  // inner is text[inner_begin, inner_end); the rescue's "?=" stays inside it.
  std::string_view inner = text.substr(inner_begin, inner_end - inner_begin);
  if (idx.questions(inner_begin, inner_end) != 2) return word_error(EncodedWordError::malformed);
  std::size_t q1 = inner.find('?');
  std::size_t q2 = inner.find('?', q1 + 1);
  std::string_view charset = inner.substr(0, q1);
  std::string_view encoding = inner.substr(q1 + 1, q2 - q1 - 1);
  std::string_view encoded = inner.substr(q2 + 1);
  if (auto star = charset.find('*'); star != std::string_view::npos) charset = charset.substr(0, star);
  std::string bytes;
  if (encoding == "q" || encoding == "Q") {
    bytes = decode_q(encoded);
  } else if (encoding == "b" || encoding == "B") {
    auto b = base64::decode(encoded, base64::Decoding::lenient);
    bytes = b ? std::move(*b) : std::string(encoded);
  } else {
    return word_error(EncodedWordError::malformed);
  }
  auto decoded = decode_charset(bytes, charset);
  WordResult r;
  r.ok = true;
  r.text = decoded ? std::move(*decoded) : mime_detail::utf8_lossy(bytes);
  r.rest = rest;
  return r;
}

// Whether "=\?[^?]*\?[qQbB]\?.*?\?=" matches inside word (a slice of the
// indexed text ending at word_end).
bool word_holds_encoded_word(const WordIndex& idx, std::size_t begin, std::size_t end) {
  std::string_view text = idx.text();
  std::size_t i = begin;
  while (i + 1 < end) {
    if (text[i] != '=' || text[i + 1] != '?') {
      ++i;
      continue;
    }
    std::size_t j = i + 2;
    while (j < end && text[j] != '?') ++j;  // the charset run
    if (j + 2 < end && (text[j + 1] == 'q' || text[j + 1] == 'Q' || text[j + 1] == 'b' || text[j + 1] == 'B') &&
        text[j + 2] == '?') {
      std::size_t close = idx.close_at_or_after(j + 3);
      if (close != WordIndex::npos && close + 2 <= end) return true;
    }
    // Any later "=?" starts at or after j - 1 (its "?" cannot lie inside the run).
    if (j >= end) break;
    i = j - 1;
  }
  return false;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) { return mime_detail::utf8_lossy(bytes); }

EncodedWordResult decode_encoded_word(std::string_view text) {
  if (text.size() < 2 || text[0] != '=' || text[1] != '?') return {};
  WordIndex idx(text);
  auto r = decode_word_at(idx, 0);
  if (!r.ok) return {std::nullopt, r.error};
  return {EncodedWord{std::move(r.text), text.substr(r.rest)}, EncodedWordError::malformed};
}

std::string decode_header_words(std::string_view text) {
  if (text.find("=?") == std::string_view::npos) return std::string(text);
  WordIndex idx(text);
  enum class Kind { none, blank, encoded, plain };
  Kind last = Kind::none, before_last = Kind::none;
  std::size_t last_blank_start = 0;
  std::string out;
  out.reserve(text.size());
  auto push_kind = [&](Kind k) {
    before_last = last;
    last = k;
  };
  const std::size_t n = text.size();
  std::size_t pos = 0;
  while (pos < n) {
    if (text[pos] == ' ' || text[pos] == '\t') {
      std::size_t end = pos;
      while (end < n && (text[end] == ' ' || text[end] == '\t')) ++end;
      last_blank_start = out.size();
      out.append(text.substr(pos, end - pos));
      push_kind(Kind::blank);
      pos = end;
      continue;
    }
    bool tried = false;
    EncodedWordError failure = EncodedWordError::malformed;
    if (n - pos >= 2 && text[pos] == '=' && text[pos + 1] == '?') {
      tried = true;
      auto r = decode_word_at(idx, pos);
      if (r.ok) {
        if (last == Kind::blank && before_last == Kind::encoded) out.resize(last_blank_start);
        out.append(r.text);
        push_kind(Kind::encoded);
        pos = r.rest;
        continue;
      }
      failure = r.error;
    }
    std::size_t word_end = pos;
    while (word_end < n && text[word_end] != ' ' && text[word_end] != '\t') ++word_end;
    std::size_t end = word_end;
    if ((!tried || failure == EncodedWordError::no_terminator) && word_holds_encoded_word(idx, pos, word_end)) {
      end = text.find("=?", pos);
    }
    out.append(text.substr(pos, end - pos));
    push_kind(Kind::plain);
    pos = end;
  }
  return out;
}

std::optional<std::string> decode_imap_utf7(std::string_view wire) {
  std::string out;
  out.reserve(wire.size());
  std::size_t pos = 0;
  while (pos < wire.size()) {
    char c = wire[pos];
    if (c != '&') {
      out.push_back(c);
      ++pos;
      continue;
    }
    std::size_t dash = wire.find('-', pos + 1);
    if (dash == std::string_view::npos) {
      out.append(wire.substr(pos));
      break;
    }
    if (dash == pos + 1) {
      out.push_back('&');
      pos = dash + 1;
      continue;
    }
    std::string segment(wire.substr(pos + 1, dash - pos - 1));
    std::size_t chars = 0;
    for (std::size_t i = 0; i < segment.size(); ++i) {
      if ((static_cast<unsigned char>(segment[i]) & 0xC0) != 0x80) ++chars;
      if (segment[i] == ',') segment[i] = '/';
    }
    while (chars % 4 != 0) {
      segment.push_back('=');
      ++chars;
    }
    auto bytes = base64::decode(segment, base64::Decoding::lenient);
    if (!bytes) return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes->data());
    std::size_t units = bytes->size() / 2;
    for (std::size_t u = 0; u < units; ++u) {
      char32_t unit = char32_t(b[2 * u]) << 8 | b[2 * u + 1];
      if (unit >= 0xD800 && unit <= 0xDBFF && u + 1 < units) {
        char32_t low = char32_t(b[2 * u + 2]) << 8 | b[2 * u + 3];
        if (low >= 0xDC00 && low <= 0xDFFF) {
          mime_detail::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
          ++u;
          continue;
        }
      }
      mime_detail::append_utf8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? 0xFFFD : unit);
    }
    if (bytes->size() % 2) mime_detail::append_utf8(out, 0xFFFD);
    pos = dash + 1;
  }
  return out;
}

}  // namespace tovix::maillib
