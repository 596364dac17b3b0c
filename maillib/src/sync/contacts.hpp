#pragma once
// The people the user writes to. An address in `contacts` makes later mail
// from it count as mail from a known sender. The synchronisation records the
// recipients of the Sent folder's messages, the send command those of the mail
// it has just sent.
#include <string_view>

#include "maillib/db.hpp"
#include "maillib/error.hpp"

namespace tovix::maillib {

// Records every address of the list that holds "@", lower-cased, for the
// account (repeats are ignored). Runs on the caller's connection, inside its
// transaction when it has one; the first failing statement ends it.
MailStatus add_contacts(Db& db, std::string_view account, std::string_view address_list);

}  // namespace tovix::maillib
