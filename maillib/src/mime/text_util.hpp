#pragma once
// Small UTF-8 and Unicode white-space helpers shared by the message parsers
// (the ASCII ones are core/ascii.hpp).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tovix::maillib::mime_detail {

// Writes the UTF-8 form of a code point at p (up to four bytes; surrogates and
// out-of-range values become U+FFFD) and returns the end.
inline char* encode_utf8(char* p, char32_t cp) {
  if (cp < 0x80) {
    *p = char(cp);
    return p + 1;
  }
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x800) {
    p[0] = char(0xC0 | (cp >> 6));
    p[1] = char(0x80 | (cp & 0x3F));
    return p + 2;
  }
  if (cp < 0x10000) {
    p[0] = char(0xE0 | (cp >> 12));
    p[1] = char(0x80 | ((cp >> 6) & 0x3F));
    p[2] = char(0x80 | (cp & 0x3F));
    return p + 3;
  }
  p[0] = char(0xF0 | (cp >> 18));
  p[1] = char(0x80 | ((cp >> 12) & 0x3F));
  p[2] = char(0x80 | ((cp >> 6) & 0x3F));
  p[3] = char(0x80 | (cp & 0x3F));
  return p + 4;
}

// Appends the UTF-8 form of a code point (as encode_utf8).
void append_utf8(std::string& out, char32_t cp);

// Writes UTF-8 onto the end of a string through a raw pointer, for decoders
// that emit one character at a time: the string grows in large steps instead
// of once per byte. The string holds the right text only after finish() (the
// destructor calls it); until then it is not to be touched.
class Utf8Sink {
 public:
  // `expected`: how many bytes will likely be written (only a first size).
  Utf8Sink(std::string& out, std::size_t expected) : out_(out) {
    std::size_t used = out_.size();
    out_.resize(used + expected + 8);
    p_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }
  Utf8Sink(const Utf8Sink&) = delete;
  Utf8Sink& operator=(const Utf8Sink&) = delete;
  ~Utf8Sink() { finish(); }

  void finish() {
    if (!end_) return;
    out_.resize(std::size_t(p_ - out_.data()));
    p_ = end_ = nullptr;
  }
  void put_byte(char c) {
    room(1);
    *p_++ = c;
  }
  void append(const char* s, std::size_t n) {
    room(n);
    std::memcpy(p_, s, n);
    p_ += n;
  }
  // A character already in UTF-8: up to three bytes, then their count.
  void put_encoded(const char (&e)[4]) {
    room(4);
    std::memcpy(p_, e, 4);
    p_ += e[3];
  }
  // As encode_utf8.
  void put(char32_t cp) {
    room(4);
    p_ = encode_utf8(p_, cp);
  }

 private:
  void room(std::size_t n) {
    if (std::size_t(end_ - p_) < n) grow(n);
  }
  void grow(std::size_t n);

  std::string& out_;
  char* p_ = nullptr;
  char* end_ = nullptr;
};

// The length of the run of ASCII bytes (below 0x80) at the start of s, up to n.
std::size_t ascii_run(const unsigned char* s, std::size_t n);

// The bytes as UTF-8, each maximal ill-formed subsequence replaced by one
// U+FFFD (the WHATWG UTF-8 decoder).
std::string utf8_lossy(std::string_view bytes);
void append_utf8_lossy(std::string& out, std::string_view bytes);

// Reads one code point of a text that is valid UTF-8 (as every text produced
// by utf8_lossy is) at pos and moves pos past it. Stray bytes read as U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& pos);
// The code point that ends just before pos, moving pos to its start.
char32_t prev_code_point(std::string_view text, std::size_t& pos);

// Unicode White_Space.
bool is_unicode_space(char32_t c);
// White_Space plus the information separators U+001C..U+001F.
bool is_extended_space(char32_t c);

std::string_view trim_unicode_space(std::string_view text);
std::string_view trim_extended_space(std::string_view text);
std::string_view trim_end_unicode_space(std::string_view text);

// Full Unicode lower-casing (ICU, root locale); ASCII-only texts take a fast path.
std::string unicode_lowered(std::string_view text);

}  // namespace tovix::maillib::mime_detail
