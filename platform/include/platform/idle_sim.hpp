#pragma once
// Control of the simulated desktop idle counter, for tests (it starts unknown).
#include <cstdint>
#include <optional>

namespace tovix::platform::sim {

void set_desktop_idle(std::optional<std::uint64_t> idle_ms);

}  // namespace tovix::platform::sim
