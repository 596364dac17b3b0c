// Feeds arbitrary bytes to the IMAP client as a server's answer to one
// command, then parses whatever was collected: the reader (lines, literals,
// bounds) and every parser over its output must neither crash nor grow
// without bound.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "maillib/imap.hpp"
#include "maillib/imap_mailbox.hpp"
#include "maillib/imap_parse.hpp"

using namespace tovix::maillib;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
  int buf = 1 << 22;
  ::setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
  ::setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
  std::size_t off = 0;
  while (off < size) {
    ssize_t n = ::send(sv[0], data + off, size - off, MSG_NOSIGNAL);
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
  ::shutdown(sv[0], SHUT_WR);

  // Small limits so that the bounds themselves are exercised.
  ImapLimits limits;
  limits.literal = 4096;
  limits.line = 8192;
  limits.response = 16384;
  limits.command = 65536;
  limits.responses = 512;
  ImapSession s(MailStream(sv[1]), limits);
  auto r = imap_read_tagged(s, "RS0001", "UID FETCH 1:* (UID FLAGS)");
  if (r) {
    (void)parse_fetch_responses(r->untagged);
    (void)search_numbers(r->untagged);
    (void)response_code(r->untagged, "UIDVALIDITY");
    for (const auto& u : r->untagged) {
      if (auto items = parse_items(u.lines)) {
        for (const auto& i : *items) (void)parse_atom_number(i);
      }
      for (const auto& l : u.lines) (void)is_exists_line(l.line);
    }
  }
  ::close(sv[0]);
  return 0;
}
