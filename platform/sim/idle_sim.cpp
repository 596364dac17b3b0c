#include <atomic>

#include "platform/idle.hpp"
#include "platform/idle_sim.hpp"

namespace tovix::platform {

namespace {
std::atomic<std::int64_t> g_idle{-1};
}

namespace sim {
void set_desktop_idle(std::optional<std::uint64_t> idle_ms) { g_idle = idle_ms ? std::int64_t(*idle_ms) : -1; }
}  // namespace sim

std::optional<std::uint64_t> desktop_idle_millis() {
  auto v = g_idle.load();
  if (v < 0) return std::nullopt;
  return std::uint64_t(v);
}

std::uint32_t user_idle_millis() {
  auto read_at = monotonic_millis();
  return user_idle_from(desktop_idle_millis(), read_at);
}

}  // namespace tovix::platform
