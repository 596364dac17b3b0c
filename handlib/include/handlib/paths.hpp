#pragma once
// Opening files below the allowed folder. The tools resolve a path with
// resolve_in_root (hand.hpp) and then open it here, relative to a descriptor
// of the folder with RESOLVE_BENEATH, so that a link swapped in after the
// check cannot lead outside. Kernels without openat2 get the same guarantee
// from a check of the opened descriptor's real path.
#include <expected>
#include <filesystem>
#include <system_error>

#include "core/process.hpp"

namespace tovix::handlib {

using process::UniqueFd;

// Opens `resolved` (inside `root`) with open(2) flags and mode. A path that
// leaves the folder, also through a link, fails with cross_device_link (EXDEV).
std::expected<UniqueFd, std::error_code> open_in_root(const std::filesystem::path& root,
                                                      const std::filesystem::path& resolved, int flags,
                                                      unsigned mode = 0);

// Opens `resolved` (a canonical path inside `root`, as resolve_in_root gives)
// so that exactly that file is opened: no component may be a link at open
// time (a link there now was swapped in after the check) and the opened
// descriptor's own path must still be `resolved`. Both fail with
// too_many_symbolic_link_levels (ELOOP); other failures as open_in_root.
std::expected<UniqueFd, std::error_code> open_exact_in_root(const std::filesystem::path& root,
                                                            const std::filesystem::path& resolved, int flags);

// For tests: take the fallback path as on a kernel without openat2.
void set_openat2_available_for_tests(bool available);

}  // namespace tovix::handlib
