#pragma once
// The connection layer shared by the IMAP and SMTP clients: resolving a
// server's host, the public-address policy, connecting with time-outs, TLS
// verified against the system trust store, and the two primitive operations
// the sessions build on (writing bytes, reading through an 8 KiB buffer).
// Everything here blocks; the mail library runs on the blocking pool.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ip_address.hpp"
#include "maillib/error.hpp"

namespace tovix::maillib {

// A transport failure: a kind named like an exception class ("TimeoutError",
// "SSLCertVerificationError", "abort", "error", "LoginFailed", ...) and a
// message. Callers compare kinds as exact strings; to_mail_error turns one
// into the reply's code and sentence.
struct MailFault {
  std::string kind;
  std::string message;

  bool operator==(const MailFault&) const = default;
};

template <class T>
using WireResult = Expected<T, MailFault>;  // not to be dropped either (core/error.hpp)

[[nodiscard]] inline std::unexpected<MailFault> mail_fault(std::string kind, std::string message) {
  return std::unexpected(MailFault{std::move(kind), std::move(message)});
}

// The reply code and the user's sentence for a fault (the message is cut to
// its first 160 characters inside the sentence).
MailError to_mail_error(const MailFault& f);

// The public-address policy is the program's own (core/ip_address.hpp).
using tovix::IpAddress;
using tovix::is_public_address;

struct MailEndpoint {
  std::string host;  // as stored for the account: a DNS name or an IP literal
  std::uint16_t port = 0;
  bool implicit_tls = true;
  bool address_check = true;
};

// The endpoint of an IMAP server: implicit TLS on, address check on.
MailEndpoint mail_endpoint(std::string host, std::uint16_t port);

// An I/O failure before it is given a kind.
struct IoFailure {
  enum class Tls { none, cert_rejected, other };
  int os_error = 0;        // errno, 0 when none
  bool timed_out = false;  // would block / time-out expired
  Tls tls = Tls::none;
  std::string text;  // the failure's own text ("... (os error N)" for OS errors)
};

IoFailure io_failure_from_errno(int err);
// The kind and message of an I/O failure (connect, read, write, options).
MailFault wire_error_kind(const IoFailure& f);

// A connection to a mail server, plain or TLS. Dropping it closes the socket
// (no TLS close notification is sent).
class MailStream {
 public:
  MailStream();
  explicit MailStream(int fd);
  MailStream(MailStream&& o) noexcept;
  MailStream& operator=(MailStream&& o) noexcept;
  MailStream(const MailStream&) = delete;
  MailStream& operator=(const MailStream&) = delete;
  ~MailStream();

  bool is_open() const { return fd_ >= 0; }
  bool is_tls() const { return tls_ != nullptr; }
  int fd() const { return fd_; }

  // Up to `n` bytes; 0 at the end of the stream. EINTR is retried.
  std::expected<std::size_t, IoFailure> read_some(char* buf, std::size_t n);
  // All the bytes; on TLS the records leave at once.
  std::expected<void, IoFailure> write_all(std::string_view bytes);

  struct Tls;  // OpenSSL state, held in its own heap block

 private:
  friend WireResult<MailStream> wire_start_tls(MailStream socket, std::string_view host);
  void close();
  int fd_ = -1;
  std::unique_ptr<Tls> tls_;
};

// An 8,192-byte read buffer over a stream. Sessions write to stream()
// directly, so written bytes never pass through the buffer.
class MailReader {
 public:
  static constexpr std::size_t buffer_size = 8192;

  explicit MailReader(MailStream stream);
  MailReader(MailReader&&) noexcept = default;
  MailReader& operator=(MailReader&&) noexcept = default;

  MailStream& stream() { return stream_; }
  // Bytes read but not yet taken.
  std::size_t buffered() const { return end_ - pos_; }
  // Gives the stream up (for a STARTTLS upgrade); buffered bytes are dropped.
  MailStream release();

  // Up to and including the next LF; the bytes read so far at the end of the
  // stream (empty when nothing came). A line of more than `max_len` bytes,
  // its line end included, fails with kind "error".
  WireResult<std::string> read_line(std::size_t max_len);
  // Exactly `n` bytes, or fewer when the stream ends first.
  WireResult<std::string> read_exact(std::size_t n);

 private:
  WireResult<bool> fill();  // false at the end of the stream
  MailStream stream_;
  std::unique_ptr<char[]> buf_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

// Resolves, applies the policy, connects (20 s per address), sets the 20 s
// receive and send time-outs and, with implicit TLS, starts TLS.
WireResult<MailStream> wire_connect(const MailEndpoint& endpoint);
// Wraps a connected plain socket in TLS for `host` and runs the handshake.
// On failure the socket is closed.
WireResult<MailStream> wire_start_tls(MailStream socket, std::string_view host);
// Writes all the bytes (one flush on TLS).
WireResult<void> wire_send(MailStream& stream, std::string_view bytes);
// Sets the socket's receive time-out.
WireResult<void> wire_set_read_timeout(MailStream& stream, std::chrono::milliseconds t);

// Fixed bounds of the connection layer.
inline constexpr std::chrono::milliseconds wire_connect_timeout{20'000};
inline constexpr std::chrono::milliseconds wire_io_timeout{20'000};

}  // namespace tovix::maillib
