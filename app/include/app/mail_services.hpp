#pragma once
// The mail side in the shell: the bodies of mail_command and local_chats,
// and the mail worker.
namespace tovix::app {

struct Services;

void register_mail_commands();
// Fills in `mail_worker`.
void add_mail_services(Services& services);

}  // namespace tovix::app
