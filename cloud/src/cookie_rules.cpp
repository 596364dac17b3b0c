// The session's cookie rules over plain text: reading one Set-Cookie value,
// and session.bin's plain text both ways.
#include <algorithm>
#include <charconv>

#include "cloud/session.hpp"
#include "core/ascii.hpp"
#include "core/utf8.hpp"

namespace tovix::cloud {

namespace {

// A signed 64-bit decimal with an optional "+" or "-" and nothing else.
std::optional<std::int64_t> read_i64(std::string_view s) {
  // from_chars reads a '-' but not a '+', so the plus is removed by hand: "+5" gives 5, while
  // "+-5" is refused.
  bool plus = !s.empty() && s.front() == '+';
  if (plus) s.remove_prefix(1);
  if (s.empty() || (plus && s.front() == '-')) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::string> find_session_cookie(const CookieMap& cookies) {
  auto it = cookies.find(kSessionCookieName);
  if (it == cookies.end()) return std::nullopt;
  return it->second;
}

// Writes one "name=value" line for each cookie. Values that came through read_set_cookie hold no
// line breaks, so each stays on its line.
std::string session_plaintext(const CookieMap& cookies) {
  std::string out;
  for (const auto& [name, value] : cookies) {
    out += name;
    out += '=';
    out += value;
    out += '\n';
  }
  return out;
}

// Does not fail on damaged input: bytes that are not UTF-8 are replaced, and lines without '=' are
// skipped. The first '=' splits, so "a=b=c" gives "a" the value "b=c", and a repeated name keeps
// its last value.
CookieMap parse_session_plaintext(std::string_view bytes) {
  CookieMap out;
  std::string text = utf8::lossy(bytes);
  std::string_view rest = text;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    out.insert_or_assign(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
  }
  return out;
}

// Returns nothing for a line that cannot be used, and a change without a value when the cookie is
// to be removed.
std::optional<CookieChange> read_set_cookie(std::string_view v) {
  if (!std::ranges::all_of(v, [](unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); }))
    return std::nullopt;
  auto semi = v.find(';');
  std::string_view pair = v.substr(0, semi);
  auto eq = pair.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string_view name = ascii::trim_blanks(pair.substr(0, eq));
  std::string_view value = ascii::trim_blanks(pair.substr(eq + 1));
  if (name.empty()) return std::nullopt;

  // An empty value already means removal, so the attributes are then not read.
  bool deletion = value.empty();
  std::string_view attrs = semi == std::string_view::npos ? std::string_view{} : v.substr(semi + 1);
  while (!deletion && !attrs.empty()) {
    auto next = attrs.find(';');
    std::string_view attr = attrs.substr(0, next);
    attrs = next == std::string_view::npos ? std::string_view{} : attrs.substr(next + 1);
    auto aeq = attr.find('=');
    std::string attr_name = ascii::lowered(ascii::trim_blanks(attr.substr(0, aeq)));
    std::string_view attr_value =
        aeq == std::string_view::npos ? std::string_view{} : ascii::trim_blanks(attr.substr(aeq + 1));
    if (attr_name == "max-age") {
      auto age = read_i64(attr_value);
      // "Max-Age=0" and negative ages remove the cookie. An age that is not a number or overflows
      // 64 bits is ignored.
      if (age && *age <= 0) deletion = true;
    } else if (attr_name == "expires") {
      // The date is matched as text and not parsed: the year 1970, where Unix time starts, marks
      // removal.
      if (attr_value.find("1970") != std::string_view::npos) deletion = true;
    }
  }
  if (deletion) return CookieChange{std::string(name), std::nullopt};
  return CookieChange{std::string(name), std::string(value)};
}

}  // namespace tovix::cloud
