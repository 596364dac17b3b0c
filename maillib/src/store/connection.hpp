#pragma once
// Internal: how the store is opened, with the knobs tests turn.
#include <string_view>

#include "maillib/store.hpp"

namespace tovix::maillib {

struct OpenOptions {
  int busy_timeout_ms = 5000;
};

// The set-up steps on a fresh connection to <dir>/mail.sqlite.
MailResult<Db> open_store_file(std::string_view dir, const OpenOptions& options);
// Puts the connection into the slot, closing the one there before.
MailStatus install_mail_db(Db db);
// open_store_file + install_mail_db.
MailStatus open_mail_db(std::string_view dir, const OpenOptions& options);

// The schema batch: fifteen tables and two indexes, each created only when
// missing.
extern const char* const mail_schema;
// Then, on a store that can be written, the list's order indexes (over all
// messages and per folder), also created only when missing, and the search
// index (store/search_index.hpp).
extern const char* const list_indexes;

}  // namespace tovix::maillib
