#pragma once
// Mail account secrets: the cloud's credential of an account, cached in the
// bridge state, its password kind kept in the key store between runs; the
// sign-out clean-up that wipes them with the local mailbox.
#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "mail/bridge.hpp"

namespace tovix::mail {

// The routines below that take `state` run with the caller holding its lock.

// The account's MailCredential (the cloud's value as it came): the cache,
// the key store, or the cloud.
using CredentialReply = std::expected<bj::value, bj::object>;
boost::asio::awaitable<CredentialReply> load_mail_credential(MailRecord& mail, LocalMailState& state,
                                                             std::string_view account_id);
// True when a cached credential may still be used at `now`: password kind
// always, a token while its `expires` lies more than 120 s ahead.
bool cached_credential_usable(const bj::value& credential, std::uint64_t now);

// Removes the account's key store item; the outcome is ignored.
boost::asio::awaitable<void> delete_mail_credential(MailRecord& mail, std::string_view account_id);
// Removes every mail credential of ours; the failure text when it could not.
boost::asio::awaitable<Status> clear_mail_credentials(MailRecord& mail);
// The same for plain threads (the uninstall clean-up), with the same limit.
Status clear_mail_credentials_blocking(const platform::CredentialStore& store, std::chrono::milliseconds limit);

// Credentials, the library's accounts and chats, the state and the owner file.
boost::asio::awaitable<LocalStatus> clear_local_accounts(MailRecord& mail, LocalMailState& state);

// The "store" reply when the owner file was not written.
LocalStatus account_save_error(const Status& written);

// After a failed mail request for the account: forgets a refused secret and
// reports the account for re-authorisation; records the error text.
boost::asio::awaitable<void> note_account_failure(MailRecord& mail, LocalMailState& state, std::string_view account_id,
                                                  const bj::object& reply);

}  // namespace tovix::mail
