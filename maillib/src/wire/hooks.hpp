#pragma once
// The connection layer's view of the test seams (see maillib/wire_testing.hpp).
#include <memory>

#include "maillib/wire_testing.hpp"

namespace tovix::maillib::detail {

// The installed hooks, or null in production.
std::shared_ptr<const testing::WireTestHooks> wire_hooks();
// Drops the shared TLS configuration (tests only, when the hooks change).
void reset_tls_config();

}  // namespace tovix::maillib::detail
