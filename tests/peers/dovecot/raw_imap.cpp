// A raw TLS IMAP connection for benchmark limits.
#include "dovecot/raw_imap.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace tovix::testpeers {

// A failed connection or handshake aborts the program. The greeting has to be read before LOGIN
// goes out as X1 and EXAMINE as X2, so the caller's first command is tagged X3.
RawImap::RawImap(std::uint16_t port, const std::string& ca_file, const std::string& quoted_user,
                 const std::string& quoted_password, const std::string& folder) {
  ctx_ = SSL_CTX_new(TLS_client_method());
  SSL_CTX_load_verify_locations(ctx_, ca_file.c_str(), nullptr);
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
  ssl_ = SSL_new(ctx_);
  SSL_set_fd(ssl_, fd_);
  if (SSL_connect(ssl_) != 1) std::abort();
  skip_until("* OK");
  command("LOGIN " + quoted_user + " " + quoted_password);
  command("EXAMINE " + folder);
}

RawImap::~RawImap() {
  SSL_free(ssl_);
  SSL_CTX_free(ctx_);
  ::close(fd_);
}

std::size_t RawImap::command(const std::string& text, std::string* keep) {
  std::string tag = "X";
  tag += std::to_string(++counter_);
  std::string line = tag;
  line += ' ';
  line += text;
  line += "\r\n";
  std::size_t put = 0;
  SSL_write_ex(ssl_, line.data(), line.size(), &put);
  // The space closes the tag: waiting for "X1 " cannot stop at a line tagged X10.
  tag += ' ';
  return skip_until(tag, keep);
}

// Reads until a line that begins with `want` has ended.
std::size_t RawImap::skip_until(const std::string& want, std::string* keep) {
  // Kept across reads because a line may be split between them: with `want` "X3 ", a buffer ending
  // in "X" and a next one starting "3 OK" still match.
  std::string prefix;  // the first bytes of the current line
  std::size_t total = 0;
  static thread_local char buf[1 << 16];
  for (;;) {
    std::size_t got = 0;
    if (SSL_read_ex(ssl_, buf, sizeof buf, &got) != 1) std::abort();
    total += got;
    if (keep) keep->append(buf, got);
    std::size_t i = 0;
    while (i < got) {
      while (prefix.size() < want.size() && i < got && buf[i] != '\n') prefix.push_back(buf[i++]);
      // The rest of the line is skipped to its line feed; without one, the next read carries on in
      // the same line.
      const void* nl = std::memchr(buf + i, '\n', got - i);
      if (!nl) break;
      i = static_cast<std::size_t>(static_cast<const char*>(nl) - buf) + 1;
      // Tested only after the line feed, so the tagged line is complete. Bytes behind it in this
      // buffer are already in `total` and `keep`, but are not scanned.
      if (prefix.starts_with(want)) return total;
      prefix.clear();
    }
  }
}

}  // namespace tovix::testpeers
