/*
 * Returns the endpoint and public key compiled in through macros; a non-empty
 * TOVIX_UPDATE_ENDPOINT environment variable replaces the endpoint, while the key has no such
 * override here.
 */
#include "update/settings.hpp"

#include <cstdlib>

namespace tovix::update {

std::string_view built_in_endpoint() { return TOVIX_UPDATE_ENDPOINT; }

std::string_view built_in_pubkey() { return TOVIX_UPDATE_PUBKEY; }

std::string update_endpoint() {
  const char* env = std::getenv("TOVIX_UPDATE_ENDPOINT");
  if (env && *env) return env;
  return std::string(built_in_endpoint());
}

}  // namespace tovix::update
