/*
 * Builds the not_available failure, putting the caller's words into its message.
 */
#include "core/error.hpp"

#include <fmt/format.h>

namespace tovix {

std::unexpected<Error> not_available(std::string_view what) {
  return fail("not_available", fmt::format("{} is not available in this version", what));
}

}  // namespace tovix
