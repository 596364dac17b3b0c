#pragma once
// The mail side in the shell: the bodies of mail_command, local_chats and
// mail_auth, and the mail worker.
namespace tovix::app {

struct Services;

void register_mail_commands();
// Fills in `mail_worker`.
void add_mail_services(Services& services);

}  // namespace tovix::app
