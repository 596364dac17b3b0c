// Kinds of transport failures and the reply code and sentence each becomes.
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "maillib/wire.hpp"
#include "wire/text.hpp"

namespace tovix::maillib {

namespace {

bool is_network_kind(std::string_view kind) {
  static constexpr std::string_view kinds[] = {
      "TimeoutError", "ConnectionRefusedError", "ConnectionResetError", "ConnectionAbortedError",
      "BrokenPipeError", "OSError", "gaierror", "abort", "SMTPServerDisconnected",
      "SMTPConnectError", "SMTPHeloError"};
  for (auto k : kinds)
    if (kind == k) return true;
  return kind.size() >= 3 && kind.starts_with("SSL");
}

// "[Errno N] text" when the failure's text carries " (os error ".
std::string system_text(const IoFailure& f) {
  constexpr std::string_view marker = " (os error ";
  auto at = f.text.find(marker);
  if (f.os_error != 0 && at != std::string::npos)
    return fmt::format("[Errno {}] {}", f.os_error, f.text.substr(0, at));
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

MailError to_mail_error(const MailFault& f) {
  const std::string& k = f.kind;
  const std::string msg = detail::first_chars(f.message, 160);
  if (k == "DB") return {Code::store, "本地邮件库出错：" + msg};
  if (k == "Stale") return {Code::stale, f.message};
  if (k == "NotFound") return {Code::not_found, f.message};
  if (k == "ValueError") return {Code::input, f.message};
  if (k == "LoginFailed") return {Code::auth, f.message};
  if (k == "Unsupported") return {Code::unsupported, f.message};
  if (k == "SMTPMaybeSent")
    return {Code::maybe_sent,
            "这封信可能已经发出去了：发信服务器收下了信，没等到它确认就断了。先去「已发送」里看一眼，没有再重发。"};
  if (k == "SMTPSenderRefused") return {Code::rejected, "发信服务器不让用这个地址发信"};
  if (k == "SMTPRecipientsRefused")
    return {Code::rejected, "收件人地址被邮箱服务器拒了，这封信谁都没发出去：" + msg + "。改掉这个地址再发"};
  if (k == "SMTPAuthenticationError") return {Code::auth, "发信服务器不认这个授权码，要重新授权"};
  if (is_network_kind(k)) return {Code::network, "连不上邮箱服务器（" + msg + "）"};
  return {Code::server, "邮箱服务器回了没见过的话（" + k + "：" + msg + "）"};
}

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
