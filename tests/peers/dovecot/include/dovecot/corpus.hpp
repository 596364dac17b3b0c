#pragma once
// A mail corpus for the Dovecot peer: numbered messages with known headers,
// flags and dates, so tests can check what the server returns.
#include <string>
#include <vector>

#include "dovecot/dovecot_peer.hpp"

namespace tovix::testpeers {

// Message i (0-based) of a generated folder: UID 10 + 3*i (gaps on purpose),
// seen when i is even, flagged when i % 5 == 0, one day apart from
// 2024-01-01 10:00 UTC, subject "Message {i}", from sender{i % 7}@example.test.
// Every tenth message carries a body of `big_body` bytes (0: a short body).
CorpusMessage corpus_message(const std::string& folder, int i, std::size_t big_body = 0);
std::vector<CorpusMessage> corpus_folder(const std::string& folder, int count, std::size_t big_body = 0);
std::string corpus_subject(int i);
std::string corpus_body(int i, std::size_t big_body);

}  // namespace tovix::testpeers
