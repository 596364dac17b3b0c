// MailStream (plain or TLS over a socket) and the 8 KiB MailReader.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "wire/tls.hpp"

namespace tovix::maillib {

MailStream::MailStream() = default;
MailStream::MailStream(int fd) : fd_(fd) {}

// The source gives up its descriptor; otherwise both destructors would close the same number.
MailStream::MailStream(MailStream&& o) noexcept : fd_(o.fd_), tls_(std::move(o.tls_)) { o.fd_ = -1; }

MailStream& MailStream::operator=(MailStream&& o) noexcept {
  // Without this test, a self-move would close the very socket it is meant to keep.
  if (this != &o) {
    close();
    fd_ = o.fd_;
    tls_ = std::move(o.tls_);
    o.fd_ = -1;
  }
  return *this;
}

MailStream::~MailStream() { close(); }

// The TLS state goes before the descriptor it works over. A second call finds neither and does
// nothing.
void MailStream::close() {
  tls_.reset();  // no close notification: SSL_free only
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// For a plain socket, 0 means the peer has closed. A signal only restarts the call, while an
// expired time-out comes back as an error.
std::expected<std::size_t, IoFailure> MailStream::read_some(char* buf, std::size_t n) {
  if (tls_) return tls_read(*tls_, buf, n);
  for (;;) {
    ssize_t got = ::recv(fd_, buf, n, 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    return std::unexpected(io_failure_from_errno(errno));
  }
}

// send() may take only part of the bytes, so the rest is sent in further rounds. MSG_NOSIGNAL
// makes a closed peer an EPIPE error instead of a signal that ends the process. After a failure,
// part of the data may already have gone out.
std::expected<void, IoFailure> MailStream::write_all(std::string_view bytes) {
  if (tls_) return tls_write(*tls_, bytes);
  while (!bytes.empty()) {
    ssize_t put = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (put < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_failure_from_errno(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

WireResult<void> wire_send(MailStream& stream, std::string_view bytes) {
  auto r = stream.write_all(bytes);
  if (!r) return std::unexpected(wire_error_kind(r.error()));
  return {};
}

WireResult<void> wire_set_read_timeout(MailStream& stream, std::chrono::milliseconds t) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(t.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
  if (::setsockopt(stream.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
    return std::unexpected(wire_error_kind(io_failure_from_errno(errno)));
  return {};
}

MailReader::MailReader(MailStream stream) : stream_(std::move(stream)), buf_(std::make_unique<char[]>(buffer_size)) {}

// Bytes buffered but not yet read are dropped; the new owner sees only what is still to come from
// the stream.
MailStream MailReader::release() {
  pos_ = end_ = 0;
  return std::move(stream_);
}

// Overwrites the buffer from its start, so it may be called only when `pos_ == end_`. False means
// the stream has ended.
WireResult<bool> MailReader::fill() {
  auto got = stream_.read_some(buf_.get(), buffer_size);
  if (!got) return std::unexpected(wire_error_kind(got.error()));
  pos_ = 0;
  end_ = *got;
  return *got > 0;
}

// The line keeps its '\n'. A result without one means the stream ended first, and an empty one
// that nothing was left.
WireResult<std::string> MailReader::read_line(std::size_t max_len) {
  std::string line;
  for (;;) {
    if (pos_ == end_) {
      auto more = TOVIX_TRY(fill());
      if (!more) return line;
    }
    const char* start = buf_.get() + pos_;
    std::size_t avail = end_ - pos_;
    const void* lf = std::memchr(start, '\n', avail);
    std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1 : avail;
    // Checked before appending, so the line never grows past the limit. The '\n' counts: with a
    // limit of 5, "abcd\n" passes and "abcde\n" fails.
    if (line.size() + take > max_len)
      return mail_fault("error", "服务器发来的一行超过 " + std::to_string(max_len) + " 字节的上限");
    line.append(start, take);
    pos_ += take;
    if (lf) return line;
  }
}

// Returns fewer than `n` bytes when the stream ends early, so the caller has to compare the size.
WireResult<std::string> MailReader::read_exact(std::size_t n) {
  std::string out;
  // Reserves at most 1 MiB ahead; a larger `n` takes more memory only as the bytes arrive.
  out.reserve(std::min<std::size_t>(n, 1 << 20));
  while (out.size() < n) {
    if (pos_ == end_) {
      auto more = TOVIX_TRY(fill());
      if (!more) return out;
    }
    std::size_t take = std::min(end_ - pos_, n - out.size());
    out.append(buf_.get() + pos_, take);
    pos_ += take;
  }
  return out;
}

}  // namespace tovix::maillib
