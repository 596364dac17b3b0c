// The SMTP client session.
#include "send/smtp.hpp"

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "core/base64.hpp"
#include "core/utf8.hpp"
#include "maillib/imap.hpp"

namespace tovix::maillib {

namespace {

// Picks the branch in smtp_open: on this port TLS comes with the connection, on others STARTTLS
// has to succeed first. resolve_mail_servers hands out 465 for typed-in hosts and the Chinese
// table, 587 for the Microsoft one.
constexpr std::uint16_t implicit_tls_port = 465;

// The byte offset just past the first n characters of valid UTF-8 text.
std::size_t offset_after_chars(std::string_view text, std::size_t n) {
  // next_scalar moves i past one character of one or more bytes. The loop also stops at the end of
  // the text, so the result is at most text.size() and can be given to substr as it is.
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < text.size(); ++k) (void)utf8::next_scalar(text, i);
  return i;
}

std::unexpected<MailFault> reply_fault(std::string_view kind, const SmtpReply& r) {
  return mail_fault(std::string(kind), smtp_reply_text(r));
}

// Compares exactly. smtp_ehlo stores the names upper-cased, so the caller has to pass an
// upper-case name.
bool offered(const SmtpSession& s, std::string_view mechanism) {
  for (const auto& m : s.mechanisms)
    if (m == mechanism) return true;
  return false;
}

// Up to three exchanges, where 334 asks for the next value. Any other reply goes straight back for
// authenticate to judge, so a server that refuses the first step is sent neither user nor secret.
WireResult<SmtpReply> auth_login(SmtpSession& s, const MailAuth& auth) {
  auto r = smtp_command(s, "AUTH LOGIN");
  if (!r || r->code != 334) return r;
  r = smtp_command(s, base64::encode(auth.user));
  if (!r || r->code != 334) return r;
  return smtp_command(s, base64::encode(auth.secret));
}

// The message is an empty authorization identity, NUL, user, NUL, secret. User "a" and secret "b"
// make the bytes 00 61 00 62, sent as "AGEAYg==". Without Base64 the NULs would make smtp_command
// refuse the line.
WireResult<SmtpReply> auth_plain(SmtpSession& s, const MailAuth& auth) {
  std::string raw;
  raw.push_back('\0');
  raw += auth.user;
  raw.push_back('\0');
  raw += auth.secret;
  return smtp_command(s, "AUTH PLAIN " + base64::encode(raw));
}

// XOAUTH2 is sent without looking at the offered mechanisms. A password goes through the
// candidates in order, skipping those the server did not list.
WireResult<void> authenticate(SmtpSession& s, const MailAuth& auth) {
  if (auth.kind == MailAuth::Kind::xoauth2) {
    auto r = smtp_command(s, "AUTH XOAUTH2 " + xoauth2_initial_response(auth.user, auth.secret));
    if (!r) return std::unexpected(r.error());
    // The server's error challenge is answered with an empty line.
    if (r->code == 334) {
      r = smtp_command(s, "");
      if (!r) return std::unexpected(r.error());
    }
    // After a 334 exchange r holds the second reply, so the code tested and the text reported are
    // the server's final answer.
    if (r->code != 235) return reply_fault("SMTPAuthenticationError", *r);
    return {};
  }
  struct Candidate {
    std::string_view name;
    WireResult<SmtpReply> (*run)(SmtpSession&, const MailAuth&);
  };
  constexpr Candidate candidates[] = {{"PLAIN", auth_plain}, {"LOGIN", auth_login}};
  bool any = false;
  std::string last;
  for (const auto& c : candidates) {
    if (!offered(s, c.name)) continue;
    any = true;
    // A wire failure ends the whole attempt here; a refusal is an ordinary reply and lets the next
    // candidate run.
    auto r = TOVIX_TRY(c.run(s, auth));
    // 503 is what a server answers to AUTH once the session is already authenticated, so it counts
    // as success.
    if (r.code == 235 || r.code == 503) return {};
    // Overwritten by each refusal: when PLAIN and LOGIN are both refused, the error shows LOGIN's
    // reply.
    last = smtp_reply_text(r);
  }
  if (!any) return mail_fault("SMTPNotSupportedError", "SMTP AUTH extension not supported by server.");
  return mail_fault("SMTPAuthenticationError", last);
}

}  // namespace

std::string smtp_reply_text(const SmtpReply& r) { return fmt::format("({}, {})", r.code, repr_text(r.text)); }

// Joins continuation lines until one has no '-' after its code. "250-a" followed by "250 b" gives
// code 250 and text "a", LF, "b".
WireResult<SmtpReply> smtp_read_reply(SmtpSession& s) {
  SmtpReply reply;
  std::size_t total = 0;
  bool first = true;
  for (;;) {
    auto raw = TOVIX_TRY(s.reader.read_line(smtp_max_line));
    if (raw.empty()) return mail_fault("SMTPServerDisconnected", "Connection unexpectedly closed");
    // Counts raw bytes, line ends included, before the line is kept. This bounds a server that
    // sends continuation lines without end.
    total += raw.size();
    if (total > smtp_max_reply)
      return mail_fault("error", fmt::format("发信服务器的一条回复超过 {} 字节的上限", smtp_max_reply));
    std::string line = utf8::lossy(raw);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();

    // Stays 0 when the line does not begin with three digits. No caller accepts 0, so such a reply
    // ends up as a refusal.
    std::uint16_t code = 0;
    if (line.size() >= 3 && ascii::is_digit(line[0]) && ascii::is_digit(line[1]) && ascii::is_digit(line[2]))
      code = static_cast<std::uint16_t>((line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0'));
    // Counted in characters, which needs the valid UTF-8 that lossy made above. For "250-SIZE"
    // fourth is 3 and rest is 4, leaving "SIZE"; for a bare "250" both are 3, so the reply ends
    // with empty text.
    std::size_t fourth = offset_after_chars(line, 3);
    std::size_t rest = offset_after_chars(line, 4);
    bool more = fourth < line.size() && line[fourth] == '-';
    if (!first) reply.text.push_back('\n');
    reply.text += std::string_view(line).substr(rest);
    first = false;
    reply.code = code;
    if (!more) return reply;
  }
}

WireResult<SmtpReply> smtp_command(SmtpSession& s, std::string_view text) {
  // One command is one line: a line break inside a value (an address, a user
  // name) would let it start another command.
  if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    return mail_fault("ValueError", "发给邮箱服务器的内容里不能有换行或空字符");
  std::string line = fmt::format("{}\r\n", text);
  TOVIX_TRY(wire_send(s.reader.stream(), line));
  return smtp_read_reply(s);
}

WireResult<void> smtp_ehlo(SmtpSession& s) {
  auto r = TOVIX_TRY(smtp_command(s, fmt::format("EHLO {}", EHLO_NAME)));
  if (r.code != 250) return reply_fault("SMTPHeloError", r);
  // Cleared only after a 250, and before parsing, so names from an earlier EHLO do not mix with
  // this one's.
  s.mechanisms.clear();
  std::string_view text = r.text;
  while (!text.empty()) {
    auto lf = text.find('\n');
    std::string_view raw = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    std::string line = ascii::uppered(raw);
    // Takes both "AUTH PLAIN LOGIN" and the older "AUTH=PLAIN" spelling. Both prefixes are five
    // characters long, hence the substr(5) below.
    if (line.size() <= 4 || !(line.starts_with("AUTH ") || line.starts_with("AUTH="))) continue;
    std::string_view words = std::string_view(line).substr(5);
    std::size_t i = 0;
    while (i < words.size()) {
      while (i < words.size() && ascii::is_space(words[i])) ++i;
      std::size_t j = i;
      while (j < words.size() && !ascii::is_space(words[j])) ++j;
      // Trailing white space leaves j equal to i, and no empty name is stored.
      if (j > i) s.mechanisms.emplace_back(words.substr(i, j - i));
      i = j;
    }
  }
  return {};
}

void smtp_quit(SmtpSession& s) { (void)smtp_command(s, "QUIT"); }

WireResult<SmtpSession> smtp_open(const MailAccount& account, const MailAuth& auth) {
  bool implicit = account.smtp_port == implicit_tls_port;
  auto stream = TOVIX_TRY(wire_connect(MailEndpoint{account.smtp_host, account.smtp_port, implicit, true}));
  SmtpSession s(std::move(stream));

  auto greeting = TOVIX_TRY(smtp_read_reply(s));
  if (greeting.code != 220) return reply_fault("SMTPConnectError", greeting);
  // The greeting has to be read before this: otherwise it would be taken for the reply to EHLO,
  // and each later reply would be off by one.
  TOVIX_TRY(smtp_ehlo(s));

  if (!implicit) {
    // Asked whether or not the server offers it: without TLS nothing more is said.
    auto r = TOVIX_TRY(smtp_command(s, "STARTTLS"));
    if (r.code != 220) return reply_fault("SMTPNotSupportedError", r);
    // Whatever the server sent after its 220 stays behind with the plain
    // reader: only bytes that came through TLS are read from here on.
    auto tls = TOVIX_TRY(wire_start_tls(s.reader.release(), account.smtp_host));
    s = SmtpSession(std::move(tls));
    // The new session starts with no mechanisms, and a server may offer others once TLS is on, so
    // EHLO is sent again.
    TOVIX_TRY(smtp_ehlo(s));
  }

  // The login error is what the caller gets; smtp_quit drops its own outcome and cannot replace
  // it.
  if (auto a = authenticate(s, auth); !a) {
    smtp_quit(s);
    return std::unexpected(a.error());
  }
  return s;
}

}  // namespace tovix::maillib
