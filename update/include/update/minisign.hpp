#pragma once
// Signatures of update packages, as the minisign tool makes them: Ed25519
// over the package (prehashed with BLAKE2b-512, "ED", or the whole package,
// the legacy "Ed"), and a second Ed25519 signature over the first and its
// trusted comment.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tovix::update::minisign {

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

// The key a setting holds: the Base64 of a minisign public key file (its
// comment line, then the Base64 of "Ed", the key id and the key). An empty
// setting is refused: no package is installed without a key to check it.
Result<PublicKey> parse_public_key(std::string_view setting);

// Checks `data` against `signature`, the Base64 of a minisign signature file
// (comment line, signature, trusted comment, signature over the signature and
// the trusted comment). Every part must hold.
Status verify(std::string_view data, std::string_view signature, const PublicKey& key);
// verify, then the trusted comment it vouched for.
Result<std::string> verify_with_comment(std::string_view data, std::string_view signature, const PublicKey& key);

}  // namespace tovix::update::minisign
