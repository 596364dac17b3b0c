#pragma once
// UTF-8 helpers shared by the parsers of outside text.
#include <string>
#include <string_view>

namespace tovix {

// The bytes read as UTF-8 with every ill-formed sequence replaced by U+FFFD
// (one per maximal invalid subpart, as the Encoding Standard decodes).
std::string sanitize_utf8(std::string_view in);

}  // namespace tovix
