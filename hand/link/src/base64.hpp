#pragma once
// Base64 decoding in the standard alphabet (RFC 4648 section 4), as lenient
// as the decoders that the commands' readings imitate (encoding: core/base64.hpp).
#include <optional>
#include <string>
#include <string_view>

namespace tovix::link::detail {

// Only the alphabet, "=" only at the end (padding may be left out); leftover
// bits of the last character are ignored. Nothing when the text does not decode.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace tovix::link::detail
