#pragma once
// The mail side in the shell: the bodies of mail_command and local_chats.
namespace tovix::app {

void register_mail_commands();

}  // namespace tovix::app
