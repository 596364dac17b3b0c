#pragma once
// The one URL helper: WHATWG URL Standard parsing and serialisation (special
// schemes, host parsing with IDNA via libidn2, IPv4/IPv6 hosts, default-port
// elision, percent-encoding sets), origins, and the
// application/x-www-form-urlencoded serializer. Every URL check uses this.
//
// Domain labels go through libidn2 (UTS #46, non-transitional). libidn2 adds
// IDNA2008's code point and hyphen rules, so it is stricter than browsers in
// one direction only: labels with symbols or emoji ("☃", "💩"), ASCII
// punctuation beside non-ASCII letters, or leading/trailing hyphens in a
// non-ASCII label fail to parse; nothing a browser refuses is accepted.
// Input bytes that are not valid UTF-8 are read as U+FFFD.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace tovix::url {

struct Url {
  std::string scheme;    // lower case, without ":"
  std::string username;  // percent-encoded as serialised
  std::string password;
  std::optional<std::string> host;      // serialised host: domain (ASCII, lower case), IPv4, or "[v6]"
  std::optional<std::uint16_t> port;    // nullopt when absent or the scheme's default
  std::string path;                     // serialised path ("/a/b", "" for "foo://h"; the opaque path when opaque_path)
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"
  bool opaque_path = false;

  std::string href() const;    // the full serialisation
  std::string origin() const;  // "scheme://host[:port]" for http(s)/ws(s)/ftp, "null" otherwise
  bool special() const;
  std::uint16_t port_or_default() const;  // 0 when the scheme has no default
};

// Parses `input` (leading/trailing C0 controls and spaces stripped, tab and
// newlines removed, as the standard says), optionally against `base`.
Result<Url> parse(std::string_view input, const Url* base = nullptr);

// The scheme's default port (http 80, https 443, ws 80, wss 443, ftp 21), or nullopt.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Host parsing alone (domain to ASCII, IPv4, IPv6), as the standard's host parser.
Result<std::string> parse_host(std::string_view input, bool special = true);

// application/x-www-form-urlencoded serialisation of name/value pairs.
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);
// Percent-decoding (bytes; invalid sequences kept as written).
std::string percent_decode(std::string_view s);
// application/x-www-form-urlencoded parsing: the name/value pairs of `query`
// in order ("+" read as a space, then percent-decoded; empty pieces skipped).
std::vector<std::pair<std::string, std::string>> form_urldecode(std::string_view query);
// The value of the first pair of the URL's query whose decoded name is
// exactly `name`; none for a URL without a query.
std::optional<std::string> query_value(const Url& u, std::string_view name);

}  // namespace tovix::url
