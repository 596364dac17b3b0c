#pragma once
// The mail library's failure codes. Every failure inside the library is a
// MailError; the entry turns it into {"ok":false,"code":...,"error":...}.
#include <expected>
#include <string>
#include <string_view>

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
  std::string text;  // Chinese text for the user
};

template <class T>
using MailResult = std::expected<T, MailError>;

inline std::unexpected<MailError> mail_fail(Code c, std::string text) {
  return std::unexpected(MailError{c, std::move(text)});
}

}  // namespace tovix::maillib
