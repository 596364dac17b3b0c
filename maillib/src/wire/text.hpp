#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace tovix::maillib::detail {

// The first `n` characters of a UTF-8 text (all of it when shorter).
std::string first_chars(std::string_view s, std::size_t n);

}  // namespace tovix::maillib::detail
