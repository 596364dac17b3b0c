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

// The schema batch: fifteen tables and four indexes, each created only when
// missing. The search index (store/search_index.hpp) follows it.
extern const char* const mail_schema;

}  // namespace tovix::maillib
