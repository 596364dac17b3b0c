#pragma once
// The synchronisation's side of its test seams (maillib/wire_testing.hpp).
#include <string_view>

#include "maillib/wire_testing.hpp"

namespace tovix::maillib {

// The hooks in force (the production timings unless a test set others).
testing::SyncTestHooks sync_hooks();
// Tells the test hook, when one is set, that a folder step reached the point.
void sync_hooks_point(std::string_view point);

}  // namespace tovix::maillib
