#pragma once
// The IMAP login of the commands that read a body, file a copy in Sent or
// check an account: the account's IMAP endpoint and the request's credentials.
#include "maillib/accounts.hpp"
#include "maillib/imap.hpp"

namespace tovix::maillib {

ImapCredentials imap_credentials(const MailAuth& auth);
WireResult<ImapSession> open_account_imap(const MailAccount& account, const MailAuth& auth);

}  // namespace tovix::maillib
