// The public-address policy, after the IANA special-purpose address
// registries, and name resolution.
#include "core/ip_address.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace tovix {

namespace {

// A network: an address matches when its first `prefix` bits equal those of `base`. The prefix may
// be at most 32 for IPv4 and 128 for IPv6; in_range relies on that and does not check it.
struct Range {
  IpAddress base;
  int prefix;
};

IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IpAddress ip;
  ip.bytes[0] = a;
  ip.bytes[1] = b;
  ip.bytes[2] = c;
  ip.bytes[3] = d;
  return ip;
}

// Dereferences the parse result without a check, so `text` must be a valid literal, as in the
// constant tables below.
IpAddress v6(const char* text) { return *IpAddress::parse(text); }

// Compares the leading `prefix` bits; a prefix of 0 matches everything.
bool in_range(const IpAddress& a, const Range& r) {
  if (a.v6 != r.base.v6) return false;
  int bits = r.prefix;
  for (std::size_t i = 0; bits > 0; ++i, bits -= 8) {
    std::uint8_t mask = bits >= 8 ? 0xFF : static_cast<std::uint8_t>(0xFF << (8 - bits));
    if ((a.bytes[i] & mask) != (r.base.bytes[i] & mask)) return false;
  }
  return true;
}

bool in_any(const IpAddress& a, const std::vector<Range>& ranges) {
  for (const auto& r : ranges)
    if (in_range(a, r)) return true;
  return false;
}

const std::vector<IpAddress>& refused_literals() {
  static const std::vector<IpAddress> v = {v4(169, 254, 169, 254), v4(100, 100, 100, 200), v6("fd00:ec2::254")};
  return v;
}

const std::vector<Range>& v4_ranges() {
  static const std::vector<Range> v = {
      {v4(0, 0, 0, 0), 8},      {v4(10, 0, 0, 0), 8},         {v4(127, 0, 0, 0), 8},     {v4(169, 254, 0, 0), 16},
      {v4(172, 16, 0, 0), 12},  {v4(192, 0, 0, 0), 24},       {v4(192, 0, 0, 170), 31},  {v4(192, 0, 2, 0), 24},
      {v4(192, 168, 0, 0), 16}, {v4(198, 18, 0, 0), 15},      {v4(198, 51, 100, 0), 24}, {v4(203, 0, 113, 0), 24},
      {v4(240, 0, 0, 0), 4},    {v4(255, 255, 255, 255), 32},
  };
  return v;
}

const std::vector<Range>& v6_ranges() {
  static const std::vector<Range> v = {
      {v6("::1"), 128},   {v6("::"), 128},    {v6("::ffff:0:0"), 96}, {v6("64:ff9b:1::"), 48},
      {v6("100::"), 64},  {v6("2001::"), 23}, {v6("2001:db8::"), 32}, {v6("2002::"), 16},
      {v6("3fff::"), 20}, {v6("fc00::"), 7},  {v6("fe80::"), 10},
  };
  return v;
}

// Blocks inside 2001::/23 that count as public all the same. An entry here matters only when
// v6_ranges covers it too.
const std::vector<Range>& v6_exceptions() {
  static const std::vector<Range> v = {
      {v6("2001:1::1"), 128},   {v6("2001:1::2"), 128}, {v6("2001:3::"), 32},
      {v6("2001:4:112::"), 48}, {v6("2001:20::"), 28},  {v6("2001:30::"), 28},
  };
  return v;
}

}  // namespace

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
  std::string s(text);
  IpAddress ip;
  // inet_pton takes only the full dotted form, so "127.1" fails here and, not being IPv6 either,
  // yields nullopt.
  if (inet_pton(AF_INET, s.c_str(), ip.bytes.data()) == 1) return ip;
  ip.v6 = true;
  if (inet_pton(AF_INET6, s.c_str(), ip.bytes.data()) == 1) return ip;
  return std::nullopt;
}

std::string IpAddress::to_string() const {
  char buf[INET6_ADDRSTRLEN] = {};
  inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buf, sizeof buf);
  return buf;
}

bool is_public_address(const IpAddress& addr) {
  IpAddress a = addr;
  // ::ffff:a.b.c.d is judged as a.b.c.d; so is 64:ff9b::a.b.c.d, the NAT64
  // well-known prefix, which RFC 6052 keeps for global IPv4 addresses only
  // (through a NAT64 gateway it would reach a private one).
  if (a.v6) {
    static constexpr std::uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    static constexpr std::uint8_t nat64[12] = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
    if (std::memcmp(a.bytes.data(), mapped, 12) == 0 || std::memcmp(a.bytes.data(), nat64, 12) == 0) {
      IpAddress four;
      std::memcpy(four.bytes.data(), a.bytes.data() + 12, 4);
      a = four;
    }
  }
  for (const auto& lit : refused_literals())
    if (a == lit) return false;
  if (!a.v6) {
    if (in_range(a, {v4(100, 64, 0, 0), 10})) return false;
    if (a == v4(192, 0, 0, 9) || a == v4(192, 0, 0, 10)) return true;
    return !in_any(a, v4_ranges());
  }
  return !in_any(a, v6_ranges()) || in_any(a, v6_exceptions());
}

std::expected<std::vector<IpAddress>, ResolveFailure> resolve_host(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // One socket type, or each address could be listed once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string p = std::to_string(port);
  int rc = ::getaddrinfo(host.c_str(), p.c_str(), &hints, &list);
  if (rc != 0) {
    // errno has a meaning only for EAI_SYSTEM and is saved before later calls can change it.
    int e = rc == EAI_SYSTEM ? errno : 0;
    return std::unexpected(ResolveFailure{rc, e, rc == EAI_SYSTEM ? std::strerror(e) : gai_strerror(rc)});
  }
  std::vector<IpAddress> out;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    // The bytes are copied out, so the result outlives the list freed below. The resolver's order
    // is kept, and the result is empty if no entry is IPv4 or IPv6.
    IpAddress a;
    if (ai->ai_family == AF_INET) {
      std::memcpy(a.bytes.data(), &reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr, 4);
    } else if (ai->ai_family == AF_INET6) {
      a.v6 = true;
      std::memcpy(a.bytes.data(), &reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr, 16);
    } else {
      continue;
    }
    out.push_back(a);
  }
  ::freeaddrinfo(list);
  return out;
}

}  // namespace tovix
