// wire_connect: resolve, judge every address, connect with a time-out.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "wire/hooks.hpp"

namespace tovix::maillib {

namespace {

// For EAI_SYSTEM the real cause is the system's errno, so that number goes into the message;
// otherwise it is the resolver's own code.
WireResult<std::vector<IpAddress>> system_resolve(std::string_view host, std::uint16_t port) {
  auto found = resolve_host(std::string(host), port);
  if (!found) {
    const auto& f = found.error();
    return mail_fault("gaierror", fmt::format("{} (os error {})", f.text, f.code == EAI_SYSTEM ? f.os_error : f.code));
  }
  return std::move(*found);
}

// Splits the time into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs. When it runs
// out, a blocking recv or send fails with EAGAIN, which io_failure_from_errno marks as a time-out.
std::expected<void, IoFailure> set_timeouts(int fd, std::chrono::milliseconds t) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(t.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0)
    return std::unexpected(io_failure_from_errno(errno));
  return {};
}

// One TCP connection, started without blocking and waited on for at most `t`.
std::expected<MailStream, IoFailure> connect_one(const IpAddress& a, std::uint16_t port, std::chrono::milliseconds t) {
  sockaddr_storage ss{};
  socklen_t len = 0;
  if (a.v6) {
    auto* s6 = reinterpret_cast<sockaddr_in6*>(&ss);
    s6->sin6_family = AF_INET6;
    s6->sin6_port = htons(port);
    std::memcpy(&s6->sin6_addr, a.bytes.data(), 16);
    len = sizeof *s6;
  } else {
    auto* s4 = reinterpret_cast<sockaddr_in*>(&ss);
    s4->sin_family = AF_INET;
    s4->sin_port = htons(port);
    std::memcpy(&s4->sin_addr, a.bytes.data(), 4);
    len = sizeof *s4;
  }
  int fd = ::socket(a.v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(io_failure_from_errno(errno));
  MailStream stream(fd);  // closes the socket on every way out below
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  if (::connect(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    if (errno != EINPROGRESS) return std::unexpected(io_failure_from_errno(errno));
    pollfd p{fd, POLLOUT, 0};
    int rc;
    do {
      rc = ::poll(&p, 1, static_cast<int>(t.count()));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return std::unexpected(io_failure_from_errno(errno));
    if (rc == 0) return std::unexpected(io_failure_from_errno(ETIMEDOUT));
    // A socket becomes writable when the connection fails as well as when it succeeds. SO_ERROR
    // tells which: 0 means connected, anything else is the errno of the failed attempt.
    int err = 0;
    socklen_t elen = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &elen) != 0) err = errno;
    if (err != 0) return std::unexpected(io_failure_from_errno(err));
  }
  // Back to blocking mode: MailStream's plain reads and writes don't wait for readiness
  // themselves, and the socket time-outs only matter for calls that block.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(io_failure_from_errno(errno));
  return stream;
}

}  // namespace

MailEndpoint mail_endpoint(std::string host, std::uint16_t port) {
  return MailEndpoint{std::move(host), port, true, true};
}

// The addresses are tried in the resolver's order and the first that connects is used. If none
// does, the caller gets the failure of the last one tried.
WireResult<MailStream> wire_connect(const MailEndpoint& ep) {
  auto hooks = detail::wire_hooks();
  auto addrs = TOVIX_TRY(hooks && hooks->resolve ? hooks->resolve(ep.host, ep.port) : system_resolve(ep.host, ep.port));

  // One address that fails the check refuses the whole host, even when the others pass. The check
  // runs over the same list that is connected to below, with no second lookup in between, so the
  // address judged is the address used.
  if (ep.address_check) {
    for (const auto& a : addrs) {
      bool ok = hooks && hooks->is_public ? hooks->is_public(a) : is_public_address(a);
      if (!ok) return mail_fault("ValueError", ep.host + " 连不上，或者不是公网地址");
    }
  }
  // With no address the loop below would not run and `last` would go out as an empty fault.
  if (addrs.empty()) return mail_fault("OSError", "没有地址");

  auto connect_timeout = hooks ? hooks->connect_timeout : wire_connect_timeout;
  auto io_timeout = hooks ? hooks->io_timeout : wire_io_timeout;
  MailFault last;
  for (const auto& a : addrs) {
    auto s = connect_one(a, ep.port, connect_timeout);
    // Only a failed connection moves on to the next address. Once one is connected, an error in
    // setting the time-outs or in starting TLS is final.
    if (!s) {
      last = wire_error_kind(s.error());
      continue;
    }
    if (auto t = set_timeouts(s->fd(), io_timeout); !t) return std::unexpected(wire_error_kind(t.error()));
    if (!ep.implicit_tls) return std::move(*s);
    // TLS is given the host name, not the address that answered.
    return wire_start_tls(std::move(*s), ep.host);
  }
  return std::unexpected(last);
}

}  // namespace tovix::maillib
