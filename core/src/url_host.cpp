// The WHATWG URL Standard's host parser: IPv6 and IPv4 addresses (parsed and
// serialised), domain to ASCII through libidn2, opaque hosts, and the code
// points forbidden in hosts and domains.
#include "url_host.hpp"

#include "core/ascii.hpp"
#include "core/url.hpp"
#include "core/utf8.hpp"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace tovix::url {
namespace {

namespace bg = boost::urls::grammar;
using detail::encoded;
using detail::kC0Control;
using detail::split;

// NUL is added as a single character because a C string used as a set ends at its first NUL. '%'
// is absent, so opaque hosts may carry percent escapes.
constexpr bg::lut_chars kForbiddenHost = bg::lut_chars('\0') + "\t\n\r #/:<>?@[\\]^|";
// Taking out the bytes above 0x7F leaves the controls and DEL from kC0Control. The set is tested
// against UTF-8 text before the IDNA step, where non-ASCII bytes are still legitimate.
constexpr bg::lut_chars kForbiddenDomain =
    kForbiddenHost + kC0Control - bg::lut_chars([](char ch) { return static_cast<unsigned char>(ch) > 0x7F; }) + "%";

// The IPv4 number parser. Values saturate above 2^32, which is out of range
// for every caller anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  if (in.empty()) return std::nullopt;
  int radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    radix = 16;
    in.remove_prefix(2);
  } else if (in.size() >= 2 && in[0] == '0') {
    radix = 8;
    in.remove_prefix(1);
  }
  // A bare "0x" counts as zero. A lone "0" never gets here empty, since both prefix tests need two
  // characters.
  if (in.empty()) return 0;
  std::uint64_t v = 0;
  for (char c : in) {
    int d;
    if (radix == 16 && ascii::is_hex_digit(c))
      d = ascii::hex_value(c);
    else if (radix == 10 && ascii::is_digit(c))
      d = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7')
      d = c - '0';
    else
      return std::nullopt;
    // Clamping on each digit keeps the product far below 64 bits however long the part is: the
    // largest step is 2^40 * 16 + 15. A clamped value still fails the range checks in parse_ipv4.
    v = std::min<std::uint64_t>(v * radix + d, std::uint64_t{1} << 40);
  }
  return v;
}

// Decides whether a host must be an IPv4 address; host_parse then makes any parse_ipv4 failure
// final. One trailing dot is ignored, so "1.2.3.4." qualifies.
bool ends_in_a_number(std::string_view in) {
  auto parts = split(in, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  auto last = parts.back();
  // Catches digits that are no valid number, such as "09", whose leading zero selects octal.
  // "example.09" is thus rejected as an address instead of passing as a domain.
  if (!last.empty() && std::all_of(last.begin(), last.end(), ascii::is_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view in) {
  auto parts = split(in, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("url", "IPv4 address has more than four parts");
  std::vector<std::uint64_t> nums;
  for (auto p : parts) {
    auto n = parse_ipv4_number(p);
    if (!n) return fail("url", "IPv4 address part is not a number");
    nums.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < nums.size(); ++i)
    if (nums[i] > 255) return fail("url", "IPv4 address part is out of range");
  // An empty input has already failed as a non-number, so nums holds one to four values here and
  // the shift lies between 8 and 32.
  if (nums.back() >= (std::uint64_t{1} << (8 * (5 - nums.size())))) return fail("url", "IPv4 address is out of range");
  std::uint64_t v = nums.back();
  for (std::size_t i = 0; i + 1 < nums.size(); ++i) v += nums[i] << (8 * (3 - i));
  return std::to_string((v >> 24) & 255) + "." + std::to_string((v >> 16) & 255) + "." +
         std::to_string((v >> 8) & 255) + "." + std::to_string(v & 255);
}

// Takes the text between the brackets and returns the canonical form with brackets. `piece` is the
// next slot of `a` to fill, and `compress` is the slot just after "::", or -1 when none was seen.
Result<std::string> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> a{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0, n = in.size();
  // Reading past the end gives -1, which matches no character, so the lookaheads below need no
  // bounds checks.
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };
  auto bad = [](const char* why) { return fail("url", std::string("invalid IPv6 address: ") + why); };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return bad("starts with a single colon");
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return bad("too many pieces");
    // The first colon of "::" was consumed after the preceding piece, so a colon here is the
    // second one. The slot skipped by ++piece stays zero, which makes "::" stand for at least one
    // zero piece.
    if (at(p) == ':') {
      if (compress != -1) return bad("more than one \"::\"");
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && ascii::is_hex_digit(at(p))) {
      value = value * 16 + ascii::hex_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return bad("empty IPv4 part");
      // The digits were read as hex, so step back and read them again as decimal. The dotted form
      // fills two slots, hence the limit of 6 on `piece`.
      p -= length;
      if (piece > 6) return bad("no room for the IPv4 part");
      int seen = 0;
      while (at(p) != -1) {
        int v4 = -1;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4)
            ++p;
          else
            return bad("bad IPv4 part");
        }
        if (!ascii::is_digit(at(p))) return bad("bad IPv4 part");
        while (ascii::is_digit(at(p))) {
          int d = at(p) - '0';
          // -1 means no digit yet, which tells a plain "0" from a leading zero as in "01".
          if (v4 == -1)
            v4 = d;
          else if (v4 == 0)
            return bad("leading zero in IPv4 part");
          else
            v4 = v4 * 10 + d;
          if (v4 > 255) return bad("IPv4 part out of range");
          ++p;
        }
        // Two decimal parts share one slot: 192 then 168 gives 192 * 256 + 168 = 0xc0a8. The slot
        // is complete after the second and fourth parts.
        a[piece] = static_cast<std::uint16_t>(a[piece] * 0x100 + v4);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return bad("IPv4 part too short");
      break;
    } else if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return bad("ends with a colon");
    } else if (at(p) != -1) {
      return bad("unexpected character");
    }
    a[piece++] = static_cast<std::uint16_t>(value);
  }
  // Moves the pieces that follow "::" to the end, last one first, leaving zeros in the gap. For
  // "1::2", compress is 2 and piece is 3, so one swap exchanges a[2] with a[7].
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(a[piece], a[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return bad("too few pieces");
  }
  // Serialise: the first longest run of two or more zero pieces becomes "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // The piece before the run has already written one colon, so only a run at the start needs
      // both. The loop's own ++i then steps past the run's last piece.
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    char buf[5];
    int len = 0;
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int d = (a[i] >> shift) & 15;
      // Leading zeros are skipped, but the last digit is written regardless, so a zero piece gives
      // "0".
      if (d || started || shift == 0) {
        buf[len++] = kHex[d];
        started = true;
      }
    }
    out.append(buf, len);
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

struct IdnFree {
  void operator()(char* p) const { idn2_free(p); }
};

// UTS #46 ToASCII as the standard's "domain to ASCII" calls it
// (non-transitional, CheckHyphens off, CheckBidi and CheckJoiners on, STD3
// rules off, no DNS length check). libidn2 applies the mapping and the label
// checks one label at a time; its length limits are applied only to the
// labels it converts, since all-ASCII labels are lower-cased here.
Result<std::string> domain_to_ascii(std::string_view domain) {
  auto bad = [](std::string_view why) { return fail("url", "invalid domain: " + std::string(why)); };
  // Label separators of UTS #46: "." and its ideographic, fullwidth and halfwidth forms.
  static constexpr std::string_view kSeps[] = {"\xE3\x80\x82", "\xEF\xBC\x8E", "\xEF\xBD\xA1"};
  std::string dotted(domain);
  // Each replacement shortens the string and removes one separator, so the inner loop ends with
  // none of that form left.
  for (auto sep : kSeps)
    for (std::size_t at; (at = dotted.find(sep)) != std::string::npos;) dotted.replace(at, sep.size(), 1, '.');

  std::string out;
  bool first = true;
  for (auto label : split(dotted, '.')) {
    if (!first) out += '.';
    first = false;
    if (ascii::is_ascii(label)) {
      std::string l = ascii::lowered(label);
      if (l.starts_with("xn--")) {
        // An A-label must be valid Punycode whose U-label passes the same checks.
        char* u = nullptr;
        int rc = idn2_to_unicode_8z8z(l.c_str(), &u, 0);
        // Ownership is taken before the result code is looked at, so every return path frees the
        // buffer with libidn2's own function.
        std::unique_ptr<char, IdnFree> uh(u);
        if (rc != IDN2_OK || !u) return bad(idn2_strerror(rc));
        if (ascii::is_ascii(u) || std::string_view(u).starts_with("xn--"))
          return bad("Punycode label decodes to ASCII or to another A-label");
        // Encoding the U-label again must give back the same label. This rejects A-labels whose
        // decoded text the mapping would change.
        char* back = nullptr;
        rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(u), reinterpret_cast<std::uint8_t**>(&back),
                            IDN2_NONTRANSITIONAL);
        std::unique_ptr<char, IdnFree> bh(back);
        if (rc != IDN2_OK || !back || l != back) return bad("label is not a valid A-label");
      }
      out += l;
      continue;
    }
    // The label is a view into a longer string, while libidn2 reads up to a NUL, so it needs its
    // own terminated copy.
    std::string l(label);
    char* a = nullptr;
    int rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(l.c_str()), reinterpret_cast<std::uint8_t**>(&a),
                            IDN2_NONTRANSITIONAL);
    std::unique_ptr<char, IdnFree> ah(a);
    if (rc != IDN2_OK || !a) return bad(idn2_strerror(rc));
    out += ascii::lowered(a);
  }
  if (out.empty()) return bad("empty host");
  return out;
}

}  // namespace

Result<std::string> detail::host_parse(std::string_view in, bool opaque) {
  if (!in.empty() && in.front() == '[') {
    if (in.back() != ']' || in.size() < 2) return fail("url", "unclosed IPv6 address");
    return parse_ipv6(in.substr(1, in.size() - 2));
  }
  if (opaque) {
    // An empty opaque host passes and yields an empty string, unlike an empty domain.
    if (std::any_of(in.begin(), in.end(), kForbiddenHost)) return fail("url", "forbidden code point in host");
    return encoded(in, kC0Control);
  }
  // Percent-decoding can produce bytes that are not UTF-8, so the repair has to come after it.
  std::string domain = utf8::lossy(percent_decode(in));
  // UTS #46 passes ASCII through (lower-cased), so a forbidden ASCII code
  // point fails here as it would after the mapping; checking first also keeps
  // a decoded NUL from cutting the label short inside libidn2.
  if (std::any_of(domain.begin(), domain.end(), kForbiddenDomain)) return fail("url", "forbidden code point in host");
  std::string ascii;
  // An all-ASCII domain needs libidn2 only when some label starts with "xn--". Lower-casing first
  // lets that test catch "XN--" as well.
  if (ascii::is_ascii(domain)) {
    ascii = ascii::lowered(domain);
    bool punycode = false;
    for (auto label : split(ascii, '.')) punycode = punycode || label.starts_with("xn--");
    if (punycode) ascii = TOVIX_TRY(domain_to_ascii(domain));
    if (ascii.empty()) return fail("url", "empty host");
  } else {
    ascii = TOVIX_TRY(domain_to_ascii(domain));
  }
  // The mapping can turn non-ASCII characters into forbidden ASCII ones, such as U+FF05 into '%',
  // so the result is checked again.
  if (std::any_of(ascii.begin(), ascii.end(), kForbiddenDomain)) return fail("url", "forbidden code point in host");
  // Tested on the mapped form, so an address written with fullwidth digits is also read as IPv4.
  if (ends_in_a_number(ascii)) return parse_ipv4(ascii);
  return ascii;
}

Result<std::string> parse_host(std::string_view input, bool special) {
  return detail::host_parse(utf8::lossy(input), !special);
}

}  // namespace tovix::url
