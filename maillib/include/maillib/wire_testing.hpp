#pragma once
// Seams of the connection layer for tests only. Nothing in the program calls
// these: no setting and no mail request reaches them. They let a test reach a
// peer on loopback (the production policy refuses it), trust a test CA, feed
// resolver answers, and shorten the fixed time-outs.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "maillib/wire.hpp"

namespace tovix::maillib::testing {

struct WireTestHooks {
  // Replaces the system resolver (host, port) -> addresses in order.
  std::function<WireResult<std::vector<IpAddress>>(std::string_view host, std::uint16_t port)> resolve;
  // Replaces the public-address policy.
  std::function<bool(const IpAddress&)> is_public;
  // A PEM file of extra trusted roots, added to the system store.
  std::string extra_ca_file;
  std::chrono::milliseconds connect_timeout = wire_connect_timeout;
  std::chrono::milliseconds io_timeout = wire_io_timeout;
};

// Installs the hooks (and drops the shared TLS configuration so that the next
// connection builds it with the hooks' roots). Call before connecting.
void set_wire_hooks(WireTestHooks hooks);
// Back to the production behaviour.
void clear_wire_hooks();

// A policy that admits loopback peers (127.0.0.0/8 and ::1) and otherwise
// judges as the production policy does.
bool loopback_or_public(const IpAddress& a);

}  // namespace tovix::maillib::testing

namespace tovix::maillib::testing {

// Seams of the synchronisation and the wait for new mail, for tests only.
struct SyncTestHooks {
  // Called at named points of a folder step ("new-fetched", "new-stored",
  // "back-fetched", "back-stored"), e.g. to kill the process there.
  std::function<void(std::string_view point)> at_point;
  // The wait for new mail: its whole limit, one IDLE cycle, the receive wait
  // while idling, the poll tick and the ticks between two status checks.
  std::chrono::milliseconds wait_limit{480'000};
  std::chrono::milliseconds idle_cycle{30'000};
  std::chrono::milliseconds idle_read{1'000};
  std::chrono::milliseconds poll_tick{1'000};
  int poll_every = 10;
};

void set_sync_hooks(SyncTestHooks hooks);
void clear_sync_hooks();

}  // namespace tovix::maillib::testing
