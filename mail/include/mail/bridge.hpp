#pragma once
// The local mail bridge: requests reach the mail library on the blocking
// pool, the local mailbox is bound to the signed-in cloud account through
// the owner file, and every wait is followed by a fresh look at the session
// token, so that nothing made for one user reaches another.
#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "mail/record.hpp"

namespace tovix::mail {

// Success: the library's reply as it came; failure: the library's reply, or
// {ok:false, code, error} made here.
using LocalReply = std::expected<bj::object, bj::object>;
using LocalStatus = std::expected<void, bj::object>;

// {"ok":false,"code":code,"error":error}
bj::object local_error_reply(std::string_view code, std::string_view error);

inline constexpr std::string_view kSessionChanged = "登录已改变，请重新打开邮箱";

// Hands the request to the mail library on the blocking pool.
boost::asio::awaitable<LocalReply> run_local_mail_request(MailRecord& mail, bj::value request);

// Fails with "session" when the session token is gone or differs from `token`.
LocalStatus check_session_unchanged(const cloud::ApiSession& session, std::string_view token);

// Opens the mailbox once per process and confirms its owner against the
// signed-in account; `state` is the caller's, locked throughout.
boost::asio::awaitable<LocalStatus> ensure_local_owner(MailRecord& mail, LocalMailState& state);

// Whole seconds since 1970 by the system clock; 0 before 1970.
std::uint64_t unix_now_secs();

// The owner file in the mail folder, and its text for a server and a slug.
std::filesystem::path owner_file(const MailRecord& mail);
std::string owner_text(std::string_view server, std::string_view slug);

// "/space/mail/accounts/{id}" with the id percent-encoded as one segment.
std::string mail_account_path(std::string_view id);

}  // namespace tovix::mail
