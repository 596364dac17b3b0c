#pragma once
// The device link's part of the shell: its entries in the services (the hand
// record and the link task) and the bodies of `hand_state` and `hand_device`.
#include <memory>

#include "app/services/services.hpp"

namespace tovix::app {

// The hand record: its hand state starts "signedOut" and sends "hand-state"
// to every window; the screen flag is the screen record's.
std::shared_ptr<link::HandRecord> make_link_hand_record(HandInputs inputs);

// A change of the mail-accounts flag restarts the link, so that the next
// hello offers the mail tools or leaves them out. Before the worker starts.
void restart_link_on_mail_accounts(MailRecord& mail, std::shared_ptr<link::HandRecord> hand);

// Fills the hand record and the device link task into the services.
void add_link_services(Services& services);

void register_link_commands();

}  // namespace tovix::app
