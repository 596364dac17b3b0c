#pragma once
// The interface's two mail commands: `mail_command` (the mailbox) and
// `local_chats` (chat transcripts kept on this computer).
#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <expected>
#include <string>
#include <string_view>

#include "mail/bridge.hpp"

namespace tovix::mail {

// The body of mail_command without the window check (the mail tools call it too).
boost::asio::awaitable<bj::value> handle_mail_request(MailRecord& mail, bj::value request);

// mail_command: a text error for any window but "main", else the reply.
boost::asio::awaitable<std::expected<bj::value, std::string>> mail_command(MailRecord& mail, std::string_view window,
                                                                           bj::value request);

// local_chats: the library's successful reply, or the failure object.
boost::asio::awaitable<LocalReply> local_chats(MailRecord& mail, std::string_view window, bj::value request);

}  // namespace tovix::mail
