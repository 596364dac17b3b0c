#pragma once
// The SMTP submission client: one authenticated session per mail command
// (connect, greeting, EHLO, STARTTLS on every port but 465, PLAIN or LOGIN or
// XOAUTH2), the command exchange the mail transaction is built on, and QUIT.
// There is never a session in the clear: a server that will not start TLS is
// refused before any credential is sent.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "maillib/accounts.hpp"
#include "maillib/wire.hpp"

namespace tovix::maillib {

inline constexpr std::string_view EHLO_NAME = "[127.0.0.1]";
// Bounds on what a server may send: one reply line, and one whole reply.
inline constexpr std::size_t smtp_max_line = 65'536;
inline constexpr std::size_t smtp_max_reply = 1 << 20;

struct SmtpReply {
  std::uint16_t code = 0;  // 0 when the last line did not start with a number
  std::string text;        // the lines' texts joined with LF
};

struct SmtpSession {
  explicit SmtpSession(MailStream stream) : reader(std::move(stream)) {}
  std::vector<std::string> mechanisms;  // upper-cased, from the latest EHLO
  MailReader reader;
};

WireResult<SmtpSession> smtp_open(const MailAccount& account, const MailAuth& auth);
// Writes the command and its CRLF in one write and reads the reply. Text
// holding CR, LF or NUL is refused before anything is written.
WireResult<SmtpReply> smtp_command(SmtpSession& s, std::string_view text);
WireResult<SmtpReply> smtp_read_reply(SmtpSession& s);
WireResult<void> smtp_ehlo(SmtpSession& s);
// Sends QUIT, ignores the outcome; the connection closes with the session.
void smtp_quit(SmtpSession& s);

// "(code, b'text')" as the error texts show a reply.
std::string smtp_reply_text(const SmtpReply& r);

}  // namespace tovix::maillib
