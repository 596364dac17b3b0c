#pragma once
// The sealing both protection backends share: libsodium crypto_secretbox with
// a random nonce; the blob is the nonce followed by the box (MAC + cipher text).
#include <array>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tovix::platform::secretbox {

inline constexpr std::size_t kKeyBytes = 32;
using Key = std::array<unsigned char, kKeyBytes>;

// A fresh random key.
Result<Key> random_key();
Result<std::string> seal(const Key& key, std::string_view plain);
// Fails with code "bad_data" for a blob that is too short or does not open under `key`.
Result<std::string> open(const Key& key, std::string_view blob);

}  // namespace tovix::platform::secretbox
