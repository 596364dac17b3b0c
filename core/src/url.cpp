// WHATWG URL Standard parser and serialiser.
//
// Boost.URL follows RFC 3986, which differs from what browsers do in many
// places (backslashes, tab/newline removal, IPv4 number forms, dot segments
// written as "%2e", opaque paths, file URLs), so the basic URL parser's state
// machine is written out here. The input is treated as UTF-8 bytes: every
// byte of a non-ASCII code point is in every percent-encode set, so working
// on bytes gives the same result as working on code points. The host parser
// is in url_host.cpp.
#include "core/url.hpp"

#include "core/ascii.hpp"
#include "core/utf8.hpp"
#include "url_host.hpp"

#include <algorithm>
#include <boost/url/encode.hpp>
#include <boost/url/grammar/lut_chars.hpp>
#include <cstdlib>

namespace tovix::url {

namespace {

namespace bg = boost::urls::grammar;
using detail::append_encoded;
using detail::encoded;
using detail::host_parse;
using detail::kC0Control;
using detail::split;

// ------------------------------------------------------- percent-encoding
//
// The standard's percent-encode sets. Boost.URL's encoder insists that "%"
// is always encoded, while most of these sets leave "%" alone (an existing
// escape passes through), so the sets are Boost lookup tables and the
// encoding loop is ours; the form serializer encodes "%" and uses Boost's.

constexpr bg::lut_chars kFragment = kC0Control + " \"<>`";
// The sets from here on grow out of one another: a character added here reaches the special query,
// path, userinfo, component and form sets, while kFragment stands apart.
constexpr bg::lut_chars kQuery = kC0Control + " \"#<>";
constexpr bg::lut_chars kSpecialQuery = kQuery + '\'';
constexpr bg::lut_chars kPath = kQuery + "?^`{}";
constexpr bg::lut_chars kUserinfo = kPath + "/:;=@[\\]^|";
// Unlike the userinfo set it extends, this one adds "%", so an existing escape is encoded again:
// "%41" becomes "%2541".
constexpr bg::lut_chars kComponent = kUserinfo + "$%&+,";
constexpr bg::lut_chars kFormUrlencoded = kComponent + "!'()~";

}  // namespace

// A byte in the set becomes "%" and two upper-case hex digits (a space, 0x20, gives "%20"); any
// other is copied. It adds to what out already holds, which lets the parser build a username or
// password piece by piece.
void detail::append_encoded(std::string& out, std::string_view s, const bg::lut_chars& set) {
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
std::string detail::encoded(std::string_view s, const bg::lut_chars& set) {
  std::string out;
  append_encoded(out, s, set);
  return out;
}

// The parts are views into s, so its text must outlive them. There is one part more than there are
// separators: "" gives one empty part, and "a//b" gives "a", "" and "b".
std::vector<std::string_view> detail::split(std::string_view s, char sep) {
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

namespace {

// ----------------------------------------------------------- the parser

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// Takes "C|" as well as "C:". The parser rewrites the first to the second when it stores the
// segment, so stored paths need just the normalized test below.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && ascii::is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_drive_letter(std::string_view s) { return s.size() == 2 && ascii::is_alpha(s[0]) && s[1] == ':'; }
// The letter and its mark must fill a whole segment: "c:/x" and "c|" pass, "c:x" does not.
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
  // Filled by position, so this list must follow the order of Record's fields; two strings swapped
  // by mistake would still compile.
  Record r{u.scheme, u.username, u.password, u.host, u.port, {}, {}, u.opaque_path, u.query, u.fragment};
  if (u.opaque_path) {
    r.opaque = u.path;
  } else if (!u.path.empty()) {
    // The leading slash is skipped, or split would yield an extra empty segment. "/a/b" gives "a"
    // and "b"; "/" gives one empty segment, which to_url turns back into "/".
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

// What the next byte is read as. The switch in run_parser has a case for each state and no
// default, so a new state needs a case of its own.
enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

constexpr int kEof = -1;

// Each turn handles the byte at p in the current state and then moves on; a state that hands the
// same byte to the next one steps back with --p first. base may be null: Relative and
// RelativeSlash use it unchecked, as they are reached just when there is one. Expects input
// already trimmed and freed of tabs and newlines by parse.
Result<Url> run_parser(std::string_view s, const Record* base) {
  Record url;
  State state = State::SchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(s.size());
  // Signed, because --p at the first byte and the restart in Scheme both make it -1 until the step
  // at the end of the loop.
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
    // The cast keeps byte 0xFF at 255, apart from kEof, which is -1. The end of input counts as
    // one more position, p == n, where a state can finish what it has buffered.
    const int c = p < n ? static_cast<unsigned char>(s[p]) : kEof;
    // Worked out before the state runs, so it is out of date in a turn that sets the scheme; that
    // is why Scheme and Relative call is_special again.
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
          // What looked like a scheme was none, as in "a/b". The buffer must be emptied, or the
          // "a" would be in the path twice after the restart.
          buffer.clear();
          state = State::NoScheme;
          p = -1;  // start over from the first code point
        }
        break;

      case State::NoScheme:
        // A base with an opaque path, such as "mailto:x", has no segments to resolve against, so a
        // fragment is all that can be put on it.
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
          // Everything is taken from the base and then cut back: an empty reference or "#x" keeps
          // the path and query, "?x" replaces the query, and "c" against "/a/b?q" drops both "b"
          // and the query, giving "/a/c".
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
        if (c == '/' && remaining().starts_with('/'))
          ++p;
        else
          --p;
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::Authority:
        if (c == '@') {
          // The earlier "@" turns out to belong to the credentials and is put back as an escape:
          // "a:b@c@h" gives the username "a" and the password "b%40c". kUserinfo leaves "%" alone,
          // so the escape is not encoded twice.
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
          // The buffer holds the text since the last "@", or all of it: the host and port. Host
          // must read it again, so p goes back by its length and one more for the loop's step.
          // With "h:80" buffered that is 5 back and 1 on, which lands on "h".
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::Host:
        // Colons within brackets belong to an IPv6 address: in "[::1]:80" the last one alone
        // starts the port.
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
              // Checked after each digit, so a long run of digits is refused before v can
              // overflow. Leading zeros pass: "00080" is 80.
              if (v > 65535) return bad("port out of range");
            }
            auto def = default_port(url.scheme);
            if (def && *def == v)
              url.port.reset();
            else
              url.port = static_cast<std::uint16_t>(v);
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
            if (!starts_with_drive_letter(from_here()))
              url.shorten_path();
            else
              url.path.clear();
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
          // Gives the delimiter to the next state, so that a "?" or "#" still starts its part and
          // Path still gets a turn at the end of input.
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
          // A dot segment at the end of the path leaves an empty segment, which keeps the trailing
          // slash: "/a/b/.." gives "/a/", while "/a/b/../c" gives "/a/c".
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
          // One short of the delimiter, since the loop's step then lands on it.
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::OpaquePath:
        if (!begin_query_or_fragment(c) && c != kEof) {
          // There are no segments here and dots mean nothing: "mailto:a/../b" keeps its path as
          // written.
          append_encoded(url.opaque, std::string_view(&s[p], 1), kC0Control);
        }
        break;

      case State::Query:
        if (c == kEof || c == '#') {
          // The move into this state has set url.query to "", so it can be written through.
          // Special schemes also escape the single quote.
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

// 0 means that no port is known, as for "file" without one.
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
  // The backward search stops at first, so input of nothing but spaces gives an empty range and
  // not a reversed one.
  auto last = std::find_if_not(clean.rbegin(), std::string::reverse_iterator(first), is_c0_or_space).base();
  std::string s;
  s.reserve(static_cast<std::size_t>(last - first));
  // These go from the middle too, so a URL broken over two lines reads as one.
  std::copy_if(first, last, std::back_inserter(s), [](char c) { return c != '\t' && c != '\n' && c != '\r'; });
  if (base) {
    Record b = to_record(*base);
    return run_parser(s, &b);
  }
  return run_parser(s, nullptr);
}

// Serves both ways: run_parser drops a port equal to this one, and port_or_default fills it in
// again.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  boost::urls::encoding_opts opts;
  opts.space_as_plus = true;
  // Boost wants the characters to leave alone, hence the inverted set. Both space and "+" are
  // encoded: "a b" becomes "a+b", and a real plus becomes "%2B".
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
    // A "%" without two hex digits after it is copied as it stands, as in "100%". Decoded text is
    // not looked at again: "%2541" gives "%41".
    if (s[i] == '%' && i + 2 < s.size() && ascii::is_hex_digit(s[i + 1]) && ascii::is_hex_digit(s[i + 2])) {
      out.push_back(static_cast<char>(ascii::hex_value(s[i + 1]) * 16 + ascii::hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Pieces between "&" are split at their first "=": "a=b=c" gives "a" and "b=c". A piece without
// one gets an empty value, and empty pieces, as in "a&&b", are skipped. Repeated names are kept in
// order.
std::vector<std::pair<std::string, std::string>> form_urldecode(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  auto decode = [](std::string_view part) {
    std::string plain(part);
    // Must come before the escapes are decoded, or "%2B" would end as a space instead of a plus.
    std::ranges::replace(plain, '+', ' ');
    return percent_decode(plain);
  };
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    auto eq = piece.find('=');
    if (eq == std::string_view::npos)
      out.emplace_back(decode(piece), std::string());
    else
      out.emplace_back(decode(piece.substr(0, eq)), decode(piece.substr(eq + 1)));
  }
  return out;
}

// Names are compared in decoded form and the first match wins. No query and no such name both give
// nullopt, while "a" and "a=" give an empty string for "a".
std::optional<std::string> query_value(const Url& u, std::string_view name) {
  if (!u.query) return std::nullopt;
  for (auto& [n, v] : form_urldecode(*u.query))
    if (n == name) return std::move(v);
  return std::nullopt;
}

}  // namespace tovix::url
