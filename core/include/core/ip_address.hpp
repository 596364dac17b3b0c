#pragma once
// IP addresses as a policy judges them: parsing and printing, the
// public-address policy (after the IANA special-purpose address registries)
// and resolving a name to its addresses. The mail connections and the web
// panel both decide by it.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovix {

// An IP address of either family.
struct IpAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 uses the first four

  static std::optional<IpAddress> parse(std::string_view text);
  std::string to_string() const;
  bool operator==(const IpAddress&) const = default;
};

// The public-address policy: false for loopback, private, link-local,
// shared, benchmarking (198.18.0.0/15), IETF protocol assignments
// (192.0.0.0/24), documentation, 6to4, the metadata services, and for the
// IPv4-mapped and NAT64 (64:ff9b::/96) forms of those, which are judged by
// the IPv4 address they carry.
bool is_public_address(const IpAddress& a);

// Why a name did not resolve: getaddrinfo's code and, for EAI_SYSTEM, errno.
struct ResolveFailure {
  int code = 0;
  int os_error = 0;
  std::string text;  // gai_strerror or strerror
};

// Every address getaddrinfo gives for the name (stream sockets, both
// families), in its order. Blocks.
std::expected<std::vector<IpAddress>, ResolveFailure> resolve_host(const std::string& host, std::uint16_t port = 0);

}  // namespace tovix
