#pragma once
// Mail accounts: the stored account row, the credentials a request carries,
// the provider table and the account commands' operations.
#include <boost/json/object.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "maillib/error.hpp"

namespace tovix::maillib {

namespace bj = boost::json;

struct MailAccount {
  std::string id;
  std::string address;
  std::string imap_host;
  std::string smtp_host;
  std::uint16_t imap_port = 0;
  std::uint16_t smtp_port = 0;
};

// Built per request from its `auth` object, dropped at its end; never stored.
struct MailAuth {
  enum class Kind { password, xoauth2 };
  Kind kind = Kind::password;
  std::string user;
  std::string secret;  // the password or authorisation code, or the OAuth access token
};

struct MailServers {
  std::string imap_host;
  std::string smtp_host;
  std::uint16_t imap_port = 0;
  std::uint16_t smtp_port = 0;
};

// One account by identifier (takes the lock); no row: NotFound
// "没有「<id>」这个邮箱账号".
MailResult<MailAccount> load_account(std::string_view id);
// The request's `auth` as credentials; `user` defaults to default_user.
MailResult<MailAuth> request_credentials(const bj::object& request, std::string_view default_user);
// Servers and default ports for the address, or the user's own servers; the
// failure is the Chinese text of the reason.
std::expected<MailServers, std::string> resolve_mail_servers(std::string_view address, std::string_view imap_host,
                                                             std::string_view smtp_host);
// Writes the account; a changed address or IMAP server first purges the
// account's synchronised mail. One transaction under one hold of the lock.
MailStatus upsert_account(const MailAccount& account);
// Deletes the account (and, through the cascades, everything it owns);
// whether a row was deleted.
MailResult<bool> cmd_account_remove(std::string_view id);
// {id, address, imapHost, imapPort, smtpHost, smtpPort}.
bj::object account_json(const MailAccount& account);

}  // namespace tovix::maillib
