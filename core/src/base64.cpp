/*
 * Converts bytes to base64 text and back. Encoding indexes kAlphabet and decoding uses the reverse
 * table built from it at compile time, so the two cannot drift apart. Strict decoding first checks
 * the form of the whole text, then runs the same loop as the lenient one, which skips foreign
 * characters and stops once the padding is complete.
 */
#include "core/base64.hpp"

#include <array>
#include <cstdint>

namespace tovix::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr signed char kPad = -2;

// The value of each byte: 0..63 in the alphabet, kPad for "=", -1 otherwise.
constexpr std::array<signed char, 256> kValues = [] {
  std::array<signed char, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  t[static_cast<unsigned char>('=')] = kPad;
  return t;
}();

// The strict form: alphabet characters, then at most the padding the last group lacks.
bool strictly_formed(std::string_view text) {
  std::size_t end = text.size();
  std::size_t pad = 0;
  while (end > 0 && text[end - 1] == '=' && pad < 2) {
    --end;
    ++pad;
  }
  // "QQ==" has end 2 and pad 2, which makes 4 and passes; "QQ=" makes 3 and fails. Text without
  // padding passes here.
  if (pad > 0 && end % 4 + pad != 4) return false;
  for (std::size_t i = 0; i < end; ++i)
    if (kValues[static_cast<unsigned char>(text[i])] < 0) return false;
  return true;
}

}  // namespace

std::string encode(std::string_view in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    std::uint32_t v = std::uint32_t(std::uint8_t(in[i])) << 16 | std::uint32_t(std::uint8_t(in[i + 1])) << 8 |
                      std::uint8_t(in[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (std::size_t rest = in.size() - i) {
    // The missing bytes count as zero bits: "M" (77) gives the indexes 19 and 16, and so "TQ==".
    std::uint32_t v = std::uint32_t(std::uint8_t(in[i])) << 16;
    if (rest == 2) v |= std::uint32_t(std::uint8_t(in[i + 1])) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> decode(std::string_view text, Decoding how) {
  // A strictly formed text decodes the same either way.
  if (how == Decoding::strict && !strictly_formed(text)) return std::nullopt;
  // Room for every whole group plus a partial one, so the writes through w need no bounds checks.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  char* w = out.data();
  int group = 0, pads = 0;
  unsigned v[4] = {0, 0, 0, 0};
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (group == 0) {
      // Whole groups of four alphabet characters, the bulk of any text.
      while (i + 4 <= n) {
        int a = kValues[in[i]], b = kValues[in[i + 1]], c = kValues[in[i + 2]], d = kValues[in[i + 3]];
        // ORing keeps the sign bit of a negative value, so one test covers all four characters.
        if ((a | b | c | d) < 0) break;
        unsigned bits = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6 | unsigned(d);
        w[0] = char(bits >> 16);
        w[1] = char(bits >> 8);
        w[2] = char(bits);
        w += 3;
        i += 4;
        pads = 0;
      }
      if (i == n) break;
    }
    int value = kValues[in[i]];
    if (value < 0) {
      if (value == kPad && (group == 2 || group == 3)) {
        ++pads;
        // With group 2 the second "=" completes the padding, with group 3 the first. The rest of
        // the text is ignored: "QQ==QQ" gives just "A".
        if (group + pads > 3) break;
      }
      continue;
    }
    pads = 0;
    v[group++] = unsigned(value);
    if (group == 2) *w++ = char((v[0] << 2) | (v[1] >> 4));
    if (group == 3) *w++ = char(((v[1] & 0xF) << 4) | (v[2] >> 2));
    if (group == 4) {
      *w++ = char(((v[2] & 0x3) << 6) | v[3]);
      group = 0;
    }
  }
  // One leftover character holds 6 bits, too few for a byte.
  if (group == 1) return std::nullopt;
  out.resize(std::size_t(w - out.data()));
  return out;
}

}  // namespace tovix::base64
