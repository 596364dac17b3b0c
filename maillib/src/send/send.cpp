// Sending and filing: cmd_send and the login check.
#include "send/send.hpp"

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "maillib/imap.hpp"
#include "maillib/imap_mailbox.hpp"
#include "maillib/mime.hpp"
#include "maillib/store.hpp"
#include "read/imap_account.hpp"
#include "send/compose.hpp"
#include "sync/contacts.hpp"

#ifndef TOVIX_MAIL_SELF_FILING_SMTP_HOSTS
#error "TOVIX_MAIL_SELF_FILING_SMTP_HOSTS lists (comma-separated) the SMTP hosts that file sent mail themselves"
#endif

namespace tovix::maillib {

namespace {

// Empty entries are skipped, so a,,b gives a and b. Spaces are not trimmed and would become part
// of a host name.
std::vector<std::string> configured_self_filing_hosts() {
  std::vector<std::string> out;
  std::string_view list = TOVIX_MAIL_SELF_FILING_SMTP_HOSTS;
  while (!list.empty()) {
    auto comma = list.find(',');
    std::string_view host = list.substr(0, comma);
    if (!host.empty()) out.emplace_back(host);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return out;
}

bool files_by_itself(const MailAccount& account) {
  for (const auto& h : self_filing_smtp_hosts())
    if (h == account.smtp_host) return true;
  return false;
}

}  // namespace

// The build setting is read on the first call only. The list is returned by reference, so a change
// made through it affects every later send.
std::vector<std::string>& self_filing_smtp_hosts() {
  static std::vector<std::string> hosts = configured_self_filing_hosts();
  return hosts;
}

// The receiver takes a line holding a single dot as the end of the mail and strips one leading dot
// from other lines, so a line starting with a dot gets a second one. The message .x with CRLF
// becomes ..x, then the closing dot line. Line ends inside the message are left as they are.
std::string smtp_data_bytes(std::string_view message) {
  std::string out;
  out.reserve(message.size() + message.size() / 64 + 8);
  std::size_t start = 0;
  while (start < message.size()) {
    auto lf = message.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? message.size() : lf + 1;
    if (message[start] == '.') out.push_back('.');
    out += message.substr(start, end - start);
    start = end;
  }
  // The closing dot has to stand at the start of a line; a message already ending in CRLF gets no
  // extra blank line.
  if (!out.ends_with("\r\n")) out += "\r\n";
  out += ".\r\n";
  return out;
}

// Runs the steps in protocol order and stops at the first one refused. Each refusal before the
// data sends RSET to drop the transaction and ignores its reply, because the refusal is what the
// caller needs.
WireResult<void> smtp_send_message(SmtpSession& s, std::string_view sender, std::span<const std::string> recipients,
                                   std::string_view message) {
  auto from = TOVIX_TRY(smtp_command(s, fmt::format("MAIL FROM:<{}>", sender)));
  if (from.code != 250) {
    (void)smtp_command(s, "RSET");
    return mail_fault("SMTPSenderRefused", fmt::format("({}, {}, '{}')", from.code, repr_text(from.text), sender));
  }
  std::vector<std::string> refused;
  for (const auto& r : recipients) {
    auto rcpt = TOVIX_TRY(smtp_command(s, fmt::format("RCPT TO:<{}>", r)));
    // Code 251 also accepts the recipient: the server will forward. The loop goes on after a
    // refusal so that the error can name every refused address.
    if (rcpt.code != 250 && rcpt.code != 251)
      refused.push_back(fmt::format("{}（{} {}）", r, rcpt.code, utf8::trim(rcpt.text)));
  }
  // One refused recipient cancels the mail for all of them, so it is never delivered to just a
  // part of the list.
  if (!refused.empty()) {
    (void)smtp_command(s, "RSET");
    std::string text;
    for (std::size_t i = 0; i < refused.size(); ++i) text += (i ? "、" : "") + refused[i];
    return mail_fault("SMTPRecipientsRefused", text);
  }
  auto data = TOVIX_TRY(smtp_command(s, "DATA"));
  if (data.code != 354) {
    (void)smtp_command(s, "RSET");
    return mail_fault("SMTPDataError", smtp_reply_text(data));
  }
  TOVIX_TRY(wire_send(s.reader.stream(), smtp_data_bytes(message)));
  // From here the server may have taken the mail whatever happens.
  auto done = smtp_read_reply(s);
  // Without a final reply the outcome is unknown, so this gets its own kind; a caller that took it
  // for a plain failure and sent again could deliver the mail twice.
  if (!done) return mail_fault("SMTPMaybeSent", done.error().message);
  if (done->code != 250) return mail_fault("SMTPDataError", smtp_reply_text(*done));
  return {};
}

// An empty optional means no folder of the account has the role sent; append_to_sent then returns
// false without connecting.
MailResult<std::optional<std::string>> sent_folder_name(const MailAccount& account) {
  return with_mail_db([&](Db& db) -> MailResult<std::optional<std::string>> {
    auto stmt = TOVIX_TRY(db.prepare("SELECT name FROM folders WHERE account = ? AND role = 'sent'"));
    stmt.bind(1, account.id);
    std::optional<std::string> name;
    TOVIX_TRY(each_row(stmt, [&](RowReader& r) {
      if (!name) name = r.text(0);
    }));
    return name;
  });
}

bool append_to_sent(const std::optional<std::string>& folder, const MailAccount& account, const MailAuth& auth,
                    std::string_view message) {
  if (!folder) return false;
  // A name with a line break would end the command line early.
  if (folder->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return false;
  auto s = open_account_imap(account, auth);
  if (!s) return false;
  // The steps sit in a lambda so that each early return still reaches the logout below.
  bool ok = [&] {
    std::string tag = s->next_tag();
    // The number in braces is the exact byte count of the literal that follows, and the server
    // waits for it before answering +. The doubled braces are format escapes: 1200 bytes are
    // announced as {1200}.
    std::string line = fmt::format("{} APPEND {} (\\Seen) {{{}}}\r\n", tag, imap_quote(*folder), message.size());
    if (!wire_send(s->reader.stream(), line)) return false;
    auto first = wire_read_response(*s);
    if (!first) return false;
    // A tagged answer before the continuation is a refusal; anything else
    // but "+" is a server we do not understand.
    if (!first->front().line.starts_with("+")) return false;
    // The added CRLF ends the APPEND command and is not part of the announced size.
    if (!wire_send(s->reader.stream(), std::string(message) + "\r\n")) return false;
    auto done = imap_read_tagged(*s, tag, "APPEND");
    return done && done->status == "OK";
  }();
  imap_logout(*s);
  return ok;
}

MailStatus finish_sent_mail(const MailAccount& account, std::string_view to, std::string_view cc,
                            std::string_view draft_id) {
  return with_mail_db([&](Db& db) -> MailStatus {
    // Contacts come first: if adding them fails, the draft is not deleted.
    TOVIX_TRY(add_contacts(db, account.id, fmt::format("{}, {}", to, cc)));
    auto del = TOVIX_TRY(db.prepare("DELETE FROM drafts WHERE id = ?"));
    del.bind(1, draft_id);
    return del.run();
  });
}

// Composing comes before connecting, so bad input is reported without any network traffic. Filing
// and cleanup start only once the server has accepted the mail.
MailResult<bj::object> cmd_send(const MailAccount& account, const OutgoingMail& mail, const MailAuth& auth) {
  auto m = TOVIX_TRY(compose_mail(account, mail));
  auto session = smtp_open(account, auth);
  if (!session) return std::unexpected(to_mail_error(session.error()));
  // The envelope lists To and Cc alike; the difference exists only in the headers.
  std::vector<std::string> recipients = m.to;
  recipients.insert(recipients.end(), m.cc.begin(), m.cc.end());
  auto sent = smtp_send_message(*session, account.address, recipients, m.bytes);
  // The session is closed before the result is looked at, so a refused mail ends it too.
  smtp_quit(*session);
  if (!sent) return std::unexpected(to_mail_error(sent.error()));

  // Stays true for hosts that file the mail themselves. A copy that could not be filed only sets
  // savedToSent to false, since the mail has already gone out.
  bool saved = true;
  if (!files_by_itself(account)) {
    auto folder = TOVIX_TRY(sent_folder_name(account));
    saved = append_to_sent(folder, account, auth, m.bytes);
  }
  TOVIX_TRY(finish_sent_mail(account, m.to_header, m.cc_header, mail.draft_id));
  bj::object out;
  out["messageId"] = m.message_id;
  out["savedToSent"] = saved;
  return out;
}

// Tries IMAP first, then SMTP, and sends no mail. The inner block ends the IMAP session's lifetime
// before SMTP is opened.
MailStatus cmd_check_login(const MailAccount& account, const MailAuth& auth) {
  {
    auto fail = [&](const MailFault& f) {
      // A login failure keeps its own message; other faults get the server's name in front, to
      // show which of the two failed.
      if (f.kind == kind::login_failed) return mail_error(f.kind, f.message);
      return mail_error(f.kind, fmt::format("收信服务器 {}：{}", account.imap_host, f.message));
    };
    auto s = open_account_imap(account, auth);
    if (!s) return std::unexpected(fail(s.error()));
    // EXAMINE opens the mailbox read-only, so the check changes no message flags.
    auto r = imap_command(*s, "EXAMINE INBOX");
    imap_logout(*s);
    if (!r) return std::unexpected(fail(r.error()));
    if (r->status != "OK") return std::unexpected(fail(MailFault{"ValueError", "打不开「INBOX」"}));
  }
  auto smtp = smtp_open(account, auth);
  if (!smtp) {
    const MailFault& f = smtp.error();
    // IMAP has just accepted the same credentials, so for a password the message points to SMTP
    // being switched off at the provider. The kind becomes login_failed, as for a refused IMAP
    // login.
    if (f.kind == kind::smtp_authentication_error)
      return mail_failure(kind::login_failed, auth.kind == MailAuth::Kind::xoauth2
                                                  ? login_failure_message(AuthKind::xoauth2, "")
                                                  : "收信通了，发信服务器不认这个授权码。邮箱设置里把 SMTP 也打开");
    return mail_failure(f.kind, fmt::format("发信服务器 {}：{}", account.smtp_host, f.message));
  }
  smtp_quit(*smtp);
  return {};
}

}  // namespace tovix::maillib
