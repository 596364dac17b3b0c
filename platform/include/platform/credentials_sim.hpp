#pragma once
// Controls of the simulated mail credential store, for tests. It starts
// empty and answering.
#include <map>
#include <string>

namespace tovix::platform::sim {

// false: every call fails as a key store that refuses would.
void set_credentials_available(bool available);
// true: every call waits until it is set back to false (a keyring that
// never answers its prompt).
void set_credentials_stalled(bool stalled);
// Target to stored text, as it is now.
std::map<std::string, std::string> stored_credentials();
// Puts an item in place as if written by an earlier run.
void put_credential(const std::string& target, const std::string& secret);
// Empty, answering, not stalled.
void reset_credentials();

}  // namespace tovix::platform::sim
