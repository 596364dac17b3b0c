#pragma once
// Helpers shared by the message parsers' sources; not part of the library's
// public surface.
#include <string>
#include <string_view>

namespace tovix::maillib::mime_detail {

// A display name as it appears in a rendered address: wrapped in double quotes,
// with backslash and double quote escaped, when it holds one of the twelve
// specials of RFC 5322.
std::string quote_display_name(std::string_view name);

}  // namespace tovix::maillib::mime_detail
