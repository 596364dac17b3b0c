#pragma once
// Sending: the mail transaction over an SMTP session, the copy filed in Sent,
// the contacts and the draft after a successful send, and the login check.
#include <boost/json/object.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "maillib/accounts.hpp"
#include "maillib/transport.hpp"
#include "send/smtp.hpp"

namespace tovix::maillib {

// The SMTP hosts whose servers file submitted mail in Sent by themselves
// (compared byte for byte); from the build setting, replaceable by tests.
std::vector<std::string>& self_filing_smtp_hosts();

MailResult<bj::object> cmd_send(const MailAccount& account, const OutgoingMail& mail, const MailAuth& auth);
MailStatus cmd_check_login(const MailAccount& account, const MailAuth& auth);

// One mail transaction: MAIL FROM, RCPT TO for each recipient, DATA and the
// dot-stuffed message. Kind SMTPMaybeSent when the final reply never came.
WireResult<void> smtp_send_message(SmtpSession& s, std::string_view sender, std::span<const std::string> recipients,
                                   std::string_view message);
MailResult<std::optional<std::string>> sent_folder_name(const MailAccount& account);
// Whether the server took the copy; never fails.
bool append_to_sent(const std::optional<std::string>& folder, const MailAccount& account, const MailAuth& auth,
                    std::string_view message);
MailStatus finish_sent_mail(const MailAccount& account, std::string_view to, std::string_view cc,
                            std::string_view draft_id);
// The data as it travels after DATA: dot-stuffed, CRLF-ended, with the final ".".
std::string smtp_data_bytes(std::string_view message);

}  // namespace tovix::maillib
