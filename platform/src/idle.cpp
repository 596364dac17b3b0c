#include "platform/idle.hpp"

#include <atomic>
#include <chrono>

namespace tovix::platform {

namespace {
std::atomic<std::uint64_t> g_synthetic{0};
}

std::uint64_t monotonic_millis() {
  return std::uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void note_synthetic_input(std::uint64_t at_ms) { g_synthetic = at_ms; }

std::uint64_t last_synthetic_input() { return g_synthetic; }

std::uint32_t idle_since(std::uint32_t last_input, std::uint32_t now, std::uint32_t synthetic) {
  if (synthetic != 0 && std::int32_t(last_input - synthetic) <= 0) return kIdleUnknown;
  return now - last_input;
}

std::uint32_t user_idle_from(std::optional<std::uint64_t> idle, std::uint64_t now) {
  if (!idle) return kIdleUnknown;
  auto last_input = now - *idle;
  return idle_since(std::uint32_t(last_input), std::uint32_t(now), std::uint32_t(last_synthetic_input()));
}

}  // namespace tovix::platform
