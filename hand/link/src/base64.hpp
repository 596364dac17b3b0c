#pragma once
// Base64 in the standard alphabet (RFC 4648 section 4).
#include <optional>
#include <string>
#include <string_view>

namespace tovix::link::detail {

// With "=" padding.
std::string base64_encode(std::string_view bytes);

// Only the alphabet, "=" only at the end (padding may be left out); leftover
// bits of the last character are ignored. Nothing when the text does not decode.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace tovix::link::detail
