#pragma once
// The mail library's failure value. Every failure inside the library is a
// MailError; the entry turns it into {"ok":false,"error":...,"code":...}.
//
// An error has a kind (a short ASCII name like an exception class: "DB",
// "ValueError", "NotFound", "gaierror", "SSLError", "SMTPMaybeSent", ...) and
// its own message. The kind decides the reply code and the Chinese sentence the
// user sees (mail_error builds both); code and text are kept in the value so
// that a caller can answer without knowing the kind table.
#include <expected>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tovix::maillib {

enum class Code {
  store,
  network,
  server,
  stale,
  not_found,
  input,
  auth,
  unsupported,
  maybe_sent,
  rejected,
  internal,
};

// The code's word on the wire ("store", "not_found", ...).
std::string_view code_name(Code c);

struct MailError {
  Code code;
  std::string text;          // the reply's Chinese sentence for the user
  std::string kind = {};     // the error's kind; empty when built by mail_fail
  std::string message = {};  // the error's own message (text before wrapping)
};

// Like Result and Status, these must not be dropped (see core/error.hpp).
template <class T>
using MailResult = Expected<T, MailError>;
using MailStatus = MailResult<void>;

// The kinds used by this library's own code.
namespace kind {
inline constexpr std::string_view db = "DB";
inline constexpr std::string_view value_error = "ValueError";
inline constexpr std::string_view not_found = "NotFound";
inline constexpr std::string_view stale = "Stale";
inline constexpr std::string_view login_failed = "LoginFailed";
inline constexpr std::string_view unsupported = "Unsupported";
inline constexpr std::string_view smtp_maybe_sent = "SMTPMaybeSent";
inline constexpr std::string_view smtp_sender_refused = "SMTPSenderRefused";
inline constexpr std::string_view smtp_recipients_refused = "SMTPRecipientsRefused";
inline constexpr std::string_view smtp_authentication_error = "SMTPAuthenticationError";
}  // namespace kind

// The error of that kind and message, with the code and the user's sentence
// chosen by the kind table (first match wins):
//   DB → store, "本地邮件库出错：" + the first 160 characters of the message;
//   Stale, NotFound, ValueError, LoginFailed, Unsupported → stale, not_found,
//     input, auth, unsupported with the message as is;
//   SMTPMaybeSent → maybe_sent, SMTPSenderRefused / SMTPRecipientsRefused →
//     rejected, SMTPAuthenticationError → auth (fixed sentences);
//   the network kinds (TimeoutError, ConnectionRefusedError, ..., "SSL…") →
//     network; anything else → server, naming the kind.
MailError mail_error(std::string_view kind, std::string message);

// An error whose code and sentence are final as given (no kind table).
[[nodiscard]] inline std::unexpected<MailError> mail_fail(Code c, std::string text) {
  return std::unexpected(MailError{c, std::move(text)});
}

// mail_error wrapped for returning.
[[nodiscard]] inline std::unexpected<MailError> mail_failure(std::string_view kind, std::string message) {
  return std::unexpected(mail_error(kind, std::move(message)));
}

// Kind ValueError (code input) with that text, e.g. "缺参数 id".
MailError mail_value_error(std::string text);

// The error's kind as the kind table reads it: its own kind, or for an error
// built by mail_fail the library's kind for its code.
std::string_view error_kind(const MailError& e);
// The error's own message: its message, or its text when it has none.
const std::string& error_message(const MailError& e);

}  // namespace tovix::maillib
