/*
 * Turns an account's IMAP host and port and the request's credentials into a logged-in session; a
 * failed login comes back as an error.
 */
#include "read/imap_account.hpp"

namespace tovix::maillib {

ImapCredentials imap_credentials(const MailAuth& auth) {
  return {auth.kind == MailAuth::Kind::xoauth2 ? AuthKind::xoauth2 : AuthKind::password, auth.user, auth.secret};
}

WireResult<ImapSession> open_account_imap(const MailAccount& account, const MailAuth& auth) {
  return open_imap_account(mail_endpoint(account.imap_host, account.imap_port), imap_credentials(auth));
}

}  // namespace tovix::maillib
