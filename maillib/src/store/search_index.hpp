#pragma once
// Internal: the trigram index over the texts a message search reads (sender,
// subject, preview, To, Cc and the cached body).
//
// Two external-content FTS5 tables, `messages_fts` over messages and
// `bodies_fts` over bodies, hold only the index; triggers on both tables keep
// it in step with every insert, update and delete, whichever connection
// writes. The index only narrows the rows a search reads: the search keeps its
// LIKE conditions on top, so it answers exactly the rows the plain scan does.
#include <string>
#include <string_view>

#include "maillib/db.hpp"
#include "maillib/error.hpp"

namespace tovix::maillib {

// Whether the linked SQLite has FTS5 with the trigram tokenizer.
bool search_index_supported();

// Creates the index tables and triggers when missing and fills them from the
// rows already stored, in one transaction (a store from before the index
// existed gets it on its first open). Does nothing when SQLite lacks FTS5, or
// when messages or bodies lack a searched column (such a store fails its
// queries anyway).
MailStatus ensure_search_index(Db& db);

// Whether the index exists on this connection's store.
MailResult<bool> has_search_index(Db& db);

// Whether the index can answer a search for q: at least three characters
// (a trigram index finds nothing shorter), valid UTF-8 and no NUL.
bool trigram_searchable(std::string_view q);

// q as one FTS5 string: wrapped in double quotes, inner ones doubled, so that
// nothing in it reads as query syntax.
std::string fts_string(std::string_view q);

}  // namespace tovix::maillib
