#pragma once
// The command bodies that need a mail server or the message code: logging in,
// synchronising, waiting for new mail, marking, moving, reading and sending.
//
// The command table prepares their arguments (accounts loaded, credentials
// read, ids and flags parsed) and then calls the body of the same name in
// mail_transport(). Until the IMAP, MIME and SMTP code supplies a body, the
// built-in one answers with the `unsupported` code and says what is missing;
// it never pretends to have done the work. A body is plugged in by assigning
// its member (before the first mail_call; the table is not guarded).
#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "maillib/accounts.hpp"
#include "maillib/error.hpp"
#include "maillib/mail.hpp"

namespace tovix::maillib {

// The mail the send command assembles from its request.
struct OutgoingMail {
  std::string to;
  std::string cc;
  std::string subject;
  std::string body;
  std::optional<std::int64_t> reply_to;  // local id of the message answered
  std::string draft_id;                  // the draft it was written in, or empty
  bool tovix_drafted = false;
  std::string public_url;  // the public website address to name in the mail
};

struct InboxWait {
  bool changed = false;
  std::string mode;  // the status text, e.g. "unsynced", "stopped"
};

struct MailTransport {
  // Tests both servers with the credentials; nothing on success.
  std::function<MailStatus(const MailAccount&, const MailAuth&)> check_login;
  std::function<MailResult<bj::object>(const MailAccount&, const MailAuth&, bool refresh, bool inbox_only)> sync;
  std::function<MailResult<InboxWait>(const MailAccount&, const MailAuth&, std::uint64_t stop_context,
                                      StopCheck stop_check)>
      wait_inbox;
  std::function<MailResult<bj::object>(std::span<const std::int64_t> ids, std::optional<std::int64_t> color,
                                       std::optional<bool> seen, std::optional<bool> star, const bj::object& request)>
      mark;
  std::function<MailResult<bj::object>(std::span<const std::int64_t> ids, const std::string& target,
                                       const bj::object& request)>
      move;
  std::function<MailResult<bj::object>(std::int64_t id, bool rich, const bj::object& request)> read;
  // On success it deletes the draft named in the mail; kind SMTPMaybeSent when
  // the connection broke after the server took the message.
  std::function<MailResult<bj::object>(const MailAccount&, const OutgoingMail&, const MailAuth&)> send;
};

// The process-wide table the command table calls.
MailTransport& mail_transport();
// The table with every body answering `unsupported`.
MailTransport unsupported_transport();

}  // namespace tovix::maillib
