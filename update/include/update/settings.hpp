#pragma once
// Where updates come from and the key that signs them, fixed at build time
// (TOVIX_UPDATE_ENDPOINT, TOVIX_UPDATE_PUBKEY).
#include <string>
#include <string_view>

namespace tovix::update {

// This computer's entry in a manifest's `platforms`.
inline constexpr std::string_view kPlatformKey = "linux-x86_64";

// The manifest address this build was made with.
std::string_view built_in_endpoint();
// The Base64 of the minisign public key file; empty when the build has none
// (then every package is refused).
std::string_view built_in_pubkey();

// The manifest address to use: the environment's TOVIX_UPDATE_ENDPOINT when
// it is set and not empty (a test server; packages must still carry the
// built-in key's signature), else the built-in one.
std::string update_endpoint();

}  // namespace tovix::update
