#pragma once
// Private to the URL code: the host parser (url_host.cpp) and what it shares
// with the URL parser (url.cpp): the C0 control percent-encode set, encoding
// with a set, and splitting on a separator.
#include <boost/url/grammar/lut_chars.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace tovix::url::detail {

namespace bg = boost::urls::grammar;

// The C0 control percent-encode set, which the other sets extend.
constexpr bg::lut_chars kC0Control([](char ch) {
  auto c = static_cast<unsigned char>(ch);
  return c < 0x20 || c > 0x7E;
});

// Appends `s` with each byte in `set` percent-encoded.
void append_encoded(std::string& out, std::string_view s, const bg::lut_chars& set);
std::string encoded(std::string_view s, const bg::lut_chars& set);

// The parts between the separators: n separators give n + 1 parts, empty ones too.
std::vector<std::string_view> split(std::string_view s, char sep);

// The standard's host parser: "[...]" as an IPv6 address; else, when
// `opaque` (the scheme is not special), an opaque host; else a domain
// (percent-decoded, then to ASCII) or an IPv4 address. Gives the serialised host.
Result<std::string> host_parse(std::string_view in, bool opaque);

}  // namespace tovix::url::detail
