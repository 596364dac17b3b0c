// Simulated data protection: the real sealing under a fixed test key, with
// switches for another key and for a key store that does not answer.
#include <mutex>

#include "../src/secretbox.hpp"
#include "platform/protect.hpp"
#include "platform/protect_sim.hpp"

namespace tovix::platform {

namespace {

struct SimProtection {
  std::mutex mu;
  std::uint8_t which = 0;
  bool available = true;
};

SimProtection& sim_state() {
  static SimProtection s;
  return s;
}

// The key of the current setting: a fixed pattern derived from `which`.
Result<secretbox::Key> sim_key() {
  auto& s = sim_state();
  std::lock_guard lk(s.mu);
  if (!s.available) return fail(std::string(kNoKeyring), "the simulated key store is switched off");
  secretbox::Key key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(0x5a ^ (i * 7) ^ (s.which * 31));
  return key;
}

}  // namespace

Result<std::string> protect_data(std::string_view plain) { return secretbox::seal(TOVIX_TRY(sim_key()), plain); }

Result<std::string> unprotect_data(std::string_view sealed) { return secretbox::open(TOVIX_TRY(sim_key()), sealed); }

// The simulated key is fixed: there is nothing to remove.
Status forget_protection_key() { return {}; }

namespace sim {

void set_protection_key(std::uint8_t which) {
  std::lock_guard lk(sim_state().mu);
  sim_state().which = which;
}

void set_protection_available(bool available) {
  std::lock_guard lk(sim_state().mu);
  sim_state().available = available;
}

void reset_protection() {
  std::lock_guard lk(sim_state().mu);
  sim_state().which = 0;
  sim_state().available = true;
}

}  // namespace sim

}  // namespace tovix::platform
