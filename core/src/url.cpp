// WHATWG URL Standard parser and serialiser.
//
// Boost.URL follows RFC 3986, which differs from what browsers do in many
// places (backslashes, tab/newline removal, IPv4 number forms, dot segments
// written as "%2e", opaque paths, file URLs), so the basic URL parser's state
// machine is written out here. The input is treated as UTF-8 bytes: every
// byte of a non-ASCII code point is in every percent-encode set, so working
// on bytes gives the same result as working on code points.
#include "core/url.hpp"

#include "core/ascii.hpp"
#include "core/utf8.hpp"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <boost/url/encode.hpp>
#include <boost/url/grammar/lut_chars.hpp>
#include <cstdlib>
#include <memory>

namespace tovix::url {
namespace {

namespace bg = boost::urls::grammar;

// ------------------------------------------------------- percent-encoding
//
// The standard's percent-encode sets. Boost.URL's encoder insists that "%"
// is always encoded, while most of these sets leave "%" alone (an existing
// escape passes through), so the sets are Boost lookup tables and the
// encoding loop is ours; the form serializer encodes "%" and uses Boost's.

constexpr bg::lut_chars kC0Control([](char ch) {
  auto c = static_cast<unsigned char>(ch);
  return c < 0x20 || c > 0x7E;
});
constexpr bg::lut_chars kFragment = kC0Control + " \"<>`";
constexpr bg::lut_chars kQuery = kC0Control + " \"#<>";
constexpr bg::lut_chars kSpecialQuery = kQuery + '\'';
constexpr bg::lut_chars kPath = kQuery + "?^`{}";
constexpr bg::lut_chars kUserinfo = kPath + "/:;=@[\\]^|";
constexpr bg::lut_chars kComponent = kUserinfo + "$%&+,";
constexpr bg::lut_chars kFormUrlencoded = kComponent + "!'()~";

void append_encoded(std::string& out, std::string_view s, const bg::lut_chars& set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : s) {
    if (set(ch)) {
      auto c = static_cast<unsigned char>(ch);
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
}
std::string encoded(std::string_view s, const bg::lut_chars& set) {
  std::string out;
  append_encoded(out, s, set);
  return out;
}

// ------------------------------------------------------------------ hosts

constexpr bg::lut_chars kForbiddenHost = bg::lut_chars('\0') + "\t\n\r #/:<>?@[\\]^|";
constexpr bg::lut_chars kForbiddenDomain = kForbiddenHost + kC0Control - bg::lut_chars([](char ch) {
                                             return static_cast<unsigned char>(ch) > 0x7F;
                                           }) + "%";

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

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
  if (in.empty()) return 0;
  std::uint64_t v = 0;
  for (char c : in) {
    int d;
    if (radix == 16 && ascii::is_hex_digit(c)) d = ascii::hex_value(c);
    else if (radix == 10 && ascii::is_digit(c)) d = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7') d = c - '0';
    else return std::nullopt;
    v = std::min<std::uint64_t>(v * radix + d, std::uint64_t{1} << 40);
  }
  return v;
}

bool ends_in_a_number(std::string_view in) {
  auto parts = split(in, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  auto last = parts.back();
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
  if (nums.back() >= (std::uint64_t{1} << (8 * (5 - nums.size()))))
    return fail("url", "IPv4 address is out of range");
  std::uint64_t v = nums.back();
  for (std::size_t i = 0; i + 1 < nums.size(); ++i) v += nums[i] << (8 * (3 - i));
  return std::to_string((v >> 24) & 255) + "." + std::to_string((v >> 16) & 255) + "." +
         std::to_string((v >> 8) & 255) + "." + std::to_string(v & 255);
}

Result<std::string> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> a{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0, n = in.size();
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };
  auto bad = [](const char* why) { return fail("url", std::string("invalid IPv6 address: ") + why); };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return bad("starts with a single colon");
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return bad("too many pieces");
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
      p -= length;
      if (piece > 6) return bad("no room for the IPv4 part");
      int seen = 0;
      while (at(p) != -1) {
        int v4 = -1;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4) ++p;
          else return bad("bad IPv4 part");
        }
        if (!ascii::is_digit(at(p))) return bad("bad IPv4 part");
        while (ascii::is_digit(at(p))) {
          int d = at(p) - '0';
          if (v4 == -1) v4 = d;
          else if (v4 == 0) return bad("leading zero in IPv4 part");
          else v4 = v4 * 10 + d;
          if (v4 > 255) return bad("IPv4 part out of range");
          ++p;
        }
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
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    char buf[5];
    int len = 0;
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int d = (a[i] >> shift) & 15;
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
        std::unique_ptr<char, IdnFree> uh(u);
        if (rc != IDN2_OK || !u) return bad(idn2_strerror(rc));
        if (ascii::is_ascii(u) || std::string_view(u).starts_with("xn--")) return bad("Punycode label decodes to ASCII or to another A-label");
        char* back = nullptr;
        rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(u), reinterpret_cast<std::uint8_t**>(&back),
                            IDN2_NONTRANSITIONAL);
        std::unique_ptr<char, IdnFree> bh(back);
        if (rc != IDN2_OK || !back || l != back) return bad("label is not a valid A-label");
      }
      out += l;
      continue;
    }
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

Result<std::string> host_parse(std::string_view in, bool opaque) {
  if (!in.empty() && in.front() == '[') {
    if (in.back() != ']' || in.size() < 2) return fail("url", "unclosed IPv6 address");
    return parse_ipv6(in.substr(1, in.size() - 2));
  }
  if (opaque) {
    if (std::any_of(in.begin(), in.end(), kForbiddenHost)) return fail("url", "forbidden code point in host");
    return encoded(in, kC0Control);
  }
  std::string domain = utf8::lossy(percent_decode(in));
  // UTS #46 passes ASCII through (lower-cased), so a forbidden ASCII code
  // point fails here as it would after the mapping; checking first also keeps
  // a decoded NUL from cutting the label short inside libidn2.
  if (std::any_of(domain.begin(), domain.end(), kForbiddenDomain)) return fail("url", "forbidden code point in host");
  std::string ascii;
  if (ascii::is_ascii(domain)) {
    ascii = ascii::lowered(domain);
    bool punycode = false;
    for (auto label : split(ascii, '.')) punycode = punycode || label.starts_with("xn--");
    if (punycode) ascii = TOVIX_TRY(domain_to_ascii(domain));
    if (ascii.empty()) return fail("url", "empty host");
  } else {
    ascii = TOVIX_TRY(domain_to_ascii(domain));
  }
  if (std::any_of(ascii.begin(), ascii.end(), kForbiddenDomain)) return fail("url", "forbidden code point in host");
  if (ends_in_a_number(ascii)) return parse_ipv4(ascii);
  return ascii;
}

// ----------------------------------------------------------- the parser

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

bool is_windows_drive_letter(std::string_view s) { return s.size() == 2 && ascii::is_alpha(s[0]) && (s[1] == ':' || s[1] == '|'); }
bool is_normalized_drive_letter(std::string_view s) { return s.size() == 2 && ascii::is_alpha(s[0]) && s[1] == ':'; }
bool starts_with_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}
bool is_single_dot(std::string_view s) { return s == "." || ascii::iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii::iequals(s, ".%2e") || ascii::iequals(s, "%2e.") || ascii::iequals(s, "%2e%2e");
}

struct Record {
  std::string scheme, username, password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::vector<std::string> path;  // segments, already encoded
  std::string opaque;             // the opaque path, when opaque_path
  bool opaque_path = false;
  std::optional<std::string> query, fragment;

  void shorten_path() {
    if (scheme == "file" && path.size() == 1 && is_normalized_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }
};

Record to_record(const Url& u) {
  Record r{u.scheme, u.username, u.password, u.host, u.port, {}, {}, u.opaque_path, u.query, u.fragment};
  if (u.opaque_path) {
    r.opaque = u.path;
  } else if (!u.path.empty()) {
    for (auto seg : split(std::string_view(u.path).substr(1), '/')) r.path.emplace_back(seg);
  }
  return r;
}

Url to_url(Record&& r) {
  Url u;
  u.scheme = std::move(r.scheme);
  u.username = std::move(r.username);
  u.password = std::move(r.password);
  u.host = std::move(r.host);
  u.port = r.port;
  u.opaque_path = r.opaque_path;
  if (r.opaque_path) {
    u.path = std::move(r.opaque);
  } else {
    for (const auto& seg : r.path) {
      u.path += '/';
      u.path += seg;
    }
  }
  u.query = std::move(r.query);
  u.fragment = std::move(r.fragment);
  return u;
}

enum class State {
  SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative, RelativeSlash,
  SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host, Port, File, FileSlash, FileHost,
  PathStart, Path, OpaquePath, Query, Fragment,
};

constexpr int kEof = -1;

Result<Url> run_parser(std::string_view s, const Record* base) {
  Record url;
  State state = State::SchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(s.size());
  std::ptrdiff_t p = 0;
  auto remaining = [&] { return p + 1 <= n ? s.substr(p + 1) : std::string_view{}; };
  auto from_here = [&] { return p <= n ? s.substr(p) : std::string_view{}; };
  auto bad = [](std::string why) { return fail("url", std::move(why)); };
  // "?" starts the query and "#" the fragment; true when c was one of them.
  auto begin_query_or_fragment = [&](int ch) {
    if (ch == '?') {
      url.query = "";
      state = State::Query;
    } else if (ch == '#') {
      url.fragment = "";
      state = State::Fragment;
    } else {
      return false;
    }
    return true;
  };

  for (;;) {
    const int c = p < n ? static_cast<unsigned char>(s[p]) : kEof;
    const bool special = is_special(url.scheme);
    const bool ends_authority = c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\');
    switch (state) {
      case State::SchemeStart:
        if (ascii::is_alpha(c)) {
          buffer += ascii::to_lower(static_cast<char>(c));
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --p;
        }
        break;

      case State::Scheme:
        if (c != kEof && (ascii::is_alpha(c) || ascii::is_digit(c) || c == '+' || c == '-' || c == '.')) {
          buffer += ascii::to_lower(static_cast<char>(c));
        } else if (c == ':') {
          url.scheme = std::move(buffer);
          buffer.clear();
          if (url.scheme == "file") {
            state = State::File;
          } else if (is_special(url.scheme) && base && base->scheme == url.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (is_special(url.scheme)) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining().starts_with('/')) {
            state = State::PathOrAuthority;
            ++p;
          } else {
            url.opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          buffer.clear();
          state = State::NoScheme;
          p = -1;  // start over from the first code point
        }
        break;

      case State::NoScheme:
        if (!base || (base->opaque_path && c != '#')) return bad("relative URL without a usable base");
        if (base->opaque_path) {
          url.scheme = base->scheme;
          url.opaque_path = true;
          url.opaque = base->opaque;
          url.query = base->query;
          url.fragment = "";
          state = State::Fragment;
        } else {
          state = base->scheme == "file" ? State::File : State::Relative;
          --p;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && remaining().starts_with('/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Relative:
        url.scheme = base->scheme;
        if (c == '/' || (is_special(url.scheme) && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          url.path = base->path;
          url.query = base->query;
          if (!begin_query_or_fragment(c) && c != kEof) {
            url.query.reset();
            url.shorten_path();
            state = State::Path;
            --p;
          }
        }
        break;

      case State::RelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          state = State::Path;
          --p;
        }
        break;

      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining().starts_with('/')) ++p;
        else --p;
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::Authority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username, std::string_view(&b, 1), kUserinfo);
          }
          buffer.clear();
        } else if (ends_authority) {
          if (at_sign_seen && buffer.empty()) return bad("credentials without a host");
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::Host:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return bad("missing host");
          url.host = TOVIX_TRY(host_parse(buffer, !special));
          buffer.clear();
          state = State::Port;
        } else if (ends_authority) {
          --p;
          if (special && buffer.empty()) return bad("missing host");
          url.host = TOVIX_TRY(host_parse(buffer, !special));
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case State::Port:
        if (ascii::is_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (ends_authority) {
          if (!buffer.empty()) {
            unsigned long v = 0;
            for (char d : buffer) {
              v = v * 10 + (d - '0');
              if (v > 65535) return bad("port out of range");
            }
            auto def = default_port(url.scheme);
            if (def && *def == v) url.port.reset();
            else url.port = static_cast<std::uint16_t>(v);
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return bad("invalid port");
        }
        break;

      case State::File:
        url.scheme = "file";
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base && base->scheme == "file") {
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (!begin_query_or_fragment(c) && c != kEof) {
            url.query.reset();
            if (!starts_with_drive_letter(from_here())) url.shorten_path();
            else url.path.clear();
            state = State::Path;
            --p;
          }
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base && base->scheme == "file") {
            url.host = base->host;
            if (!starts_with_drive_letter(from_here()) && !base->path.empty() &&
                is_normalized_drive_letter(base->path[0]))
              url.path.push_back(base->path[0]);
          }
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            state = State::Path;  // the buffer becomes the first path segment
          } else if (buffer.empty()) {
            url.host = "";
            state = State::PathStart;
          } else {
            url.host = TOVIX_TRY(host_parse(buffer, false));
            if (url.host == "localhost") url.host = "";
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::PathStart:
        if (special) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (!begin_query_or_fragment(c) && c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path:
        if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special && c == '\\');
          if (is_double_dot(buffer)) {
            url.shorten_path();
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buffer)) {
            if (!slash) url.path.emplace_back();
          } else {
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            url.path.push_back(encoded(buffer, kPath));
          }
          buffer.clear();
          begin_query_or_fragment(c);
        } else {
          // Take the run up to the next delimiter at once.
          auto end = s.find_first_of(special ? "/\\?#" : "/?#", static_cast<std::size_t>(p));
          if (end == std::string_view::npos) end = s.size();
          buffer.append(s.substr(p, end - p));
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::OpaquePath:
        if (!begin_query_or_fragment(c) && c != kEof) {
          append_encoded(url.opaque, std::string_view(&s[p], 1), kC0Control);
        }
        break;

      case State::Query:
        if (c == kEof || c == '#') {
          append_encoded(*url.query, buffer, special ? kSpecialQuery : kQuery);
          buffer.clear();
          begin_query_or_fragment(c);
        } else {
          auto end = s.find('#', static_cast<std::size_t>(p));
          if (end == std::string_view::npos) end = s.size();
          buffer.append(s.substr(p, end - p));
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::Fragment:
        if (c != kEof) {
          // Take the rest at once: nothing after "#" changes state.
          append_encoded(*url.fragment, s.substr(p), kFragment);
          p = n;
        }
        break;
    }
    if (p >= n) break;
    ++p;
  }
  return to_url(std::move(url));
}

}  // namespace

bool Url::special() const { return is_special(scheme); }

std::uint16_t Url::port_or_default() const { return port ? *port : default_port(scheme).value_or(0); }

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.starts_with("//")) {
    out += "/.";  // keeps an empty first segment from reading as an authority
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    auto inner = parse(path);
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  if (!special() || scheme == "file" || !host) return "null";
  std::string out = scheme + "://" + *host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

Result<Url> parse(std::string_view input, const Url* base) {
  std::string clean = utf8::lossy(input);
  auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  auto first = std::find_if_not(clean.begin(), clean.end(), is_c0_or_space);
  auto last = std::find_if_not(clean.rbegin(), std::string::reverse_iterator(first), is_c0_or_space).base();
  std::string s;
  s.reserve(static_cast<std::size_t>(last - first));
  std::copy_if(first, last, std::back_inserter(s), [](char c) { return c != '\t' && c != '\n' && c != '\r'; });
  if (base) {
    Record b = to_record(*base);
    return run_parser(s, &b);
  }
  return run_parser(s, nullptr);
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

Result<std::string> parse_host(std::string_view input, bool special) {
  return host_parse(utf8::lossy(input), !special);
}

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  boost::urls::encoding_opts opts;
  opts.space_as_plus = true;
  const auto keep = ~kFormUrlencoded;
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += boost::urls::encode(utf8::lossy(name), keep, opts);
    out += '=';
    out += boost::urls::encode(utf8::lossy(value), keep, opts);
  }
  return out;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && ascii::is_hex_digit(s[i + 1]) && ascii::is_hex_digit(s[i + 2])) {
      out.push_back(static_cast<char>(ascii::hex_value(s[i + 1]) * 16 + ascii::hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace tovix::url
