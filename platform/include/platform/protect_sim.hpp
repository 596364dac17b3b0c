#pragma once
// Controls of the simulated data protection, for tests. It starts with a
// fixed test key and a key store that answers.
#include <cstdint>

namespace tovix::platform::sim {

// Switches to another key (0 is the fixed test key): blobs sealed under the
// previous key no longer open.
void set_protection_key(std::uint8_t which);
// false: protect_data and unprotect_data fail as if no key store answered.
void set_protection_available(bool available);
// Back to the fixed test key with the key store answering.
void reset_protection();

}  // namespace tovix::platform::sim
