// Kinds of transport failures and the reply code and sentence each becomes.
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "maillib/wire.hpp"
#include "wire/text.hpp"

namespace tovix::maillib {

namespace {

// "[Errno N] text" when the failure's text carries " (os error ".
std::string system_text(const IoFailure& f) {
  constexpr std::string_view marker = " (os error ";
  auto at = f.text.find(marker);
  if (f.os_error != 0 && at != std::string::npos) return fmt::format("[Errno {}] {}", f.os_error, f.text.substr(0, at));
  return f.text;
}

}  // namespace

std::string detail::first_chars(std::string_view s, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == n) return std::string(s.substr(0, i));
      ++count;
    }
  }
  return std::string(s);
}

// The entry's kind table decides the code and the sentence.
MailError to_mail_error(const MailFault& f) { return mail_error(f.kind, f.message); }

IoFailure io_failure_from_errno(int err) {
  IoFailure f;
  f.os_error = err;
  f.timed_out = err == EAGAIN || err == EWOULDBLOCK || err == ETIMEDOUT;
  f.text = fmt::format("{} (os error {})", std::strerror(err), err);
  return f;
}

MailFault wire_error_kind(const IoFailure& f) {
  if (f.tls == IoFailure::Tls::cert_rejected) return {"SSLCertVerificationError", f.text};
  if (f.tls == IoFailure::Tls::other) return {"SSLError", f.text};
  if (f.timed_out) return {"TimeoutError", "timed out"};
  switch (f.os_error) {
    case ECONNREFUSED: return {"ConnectionRefusedError", system_text(f)};
    case ECONNRESET: return {"ConnectionResetError", system_text(f)};
    case ECONNABORTED: return {"ConnectionAbortedError", system_text(f)};
    case EPIPE: return {"BrokenPipeError", system_text(f)};
    default: return {"OSError", system_text(f)};
  }
}

}  // namespace tovix::maillib
