#pragma once
// Data protection for files that hold secrets (session.bin): the bytes are
// sealed under a key that only this user can reach, so the file alone is
// useless on another account or machine.
//   Linux: a random 32-byte key kept in the Secret Service (libsecret), the
//          data sealed with libsodium crypto_secretbox (nonce, then the box).
//   sim:   the same sealing under a fixed test key (see protect_sim.hpp).
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tovix::platform {

// Error codes of the two calls below.
inline constexpr std::string_view kNoKeyring = "no_keyring";  // no key store answers: keep the data in memory only
inline constexpr std::string_view kBadData = "bad_data";      // truncated, damaged, or sealed under another key
inline constexpr std::string_view kCrypto = "crypto";         // the cipher library failed

// Seals `plain` for this user; creates the key on first use.
Result<std::string> protect_data(std::string_view plain);
// Opens what protect_data sealed.
Result<std::string> unprotect_data(std::string_view sealed);
// Removes this user's key from the key store (the uninstall clean-up, after
// the data sealed under it is gone); no key stored counts as done.
Status forget_protection_key();

// The two calls as values, for code that is handed its protection (the cloud
// session) instead of naming the backend: the reference to the backend then
// sits in the code that puts the program or a test together, so whichever
// backend that links supplies it.
struct DataProtection {
  Result<std::string> (*protect)(std::string_view plain) = nullptr;
  Result<std::string> (*unprotect)(std::string_view sealed) = nullptr;
};
inline DataProtection data_protection() { return {&protect_data, &unprotect_data}; }

}  // namespace tovix::platform
