#pragma once
// Base64 in the standard alphabet of RFC 4648, with "=" padding.
#include <string>
#include <string_view>

namespace tovix::base64 {

std::string encode(std::string_view bytes);

}  // namespace tovix::base64
