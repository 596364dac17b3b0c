/*
 * Makes test mail purely from a folder name and an index, so equal arguments give equal messages
 * and a caller can work out the expected subject or body. `corpus_folder` numbers messages from 0
 * and builds each through `corpus_message`, which uses the subject and body helpers.
 */
#include "dovecot/corpus.hpp"

namespace tovix::testpeers {

std::string corpus_subject(int i) { return "Message " + std::to_string(i); }

std::string corpus_body(int i, std::size_t big_body) {
  if (big_body == 0 || i % 10 != 0) return "Hello number " + std::to_string(i) + ".\r\n";
  // Every tenth message, 0 included, is big. Whole lines are added, so the body may pass
  // `big_body` by less than a line.
  std::string body;
  for (int line = 0; body.size() < big_body; ++line)
    body += "line " + std::to_string(line) + " of message " + std::to_string(i) + " ........................\r\n";
  return body;
}

CorpusMessage corpus_message(const std::string& folder, int i, std::size_t big_body) {
  CorpusMessage m;
  m.folder = folder;
  // UIDs run 10, 13, 16: rising with gaps, and never equal to the message's sequence number.
  m.uid = static_cast<std::uint32_t>(10 + 3 * i);
  if (i % 2 == 0) m.maildir_flags += 'S';
  // Maildir flags stand in ASCII order, so F goes in front: message 10 gets "FS", 5 gets "F", 2
  // gets "S".
  if (i % 5 == 0) m.maildir_flags = "F" + m.maildir_flags;
  m.internal_date = 1'704'103'200 + static_cast<std::time_t>(i) * 86'400;  // 2024-01-01 10:00:00 UTC
  m.raw = "From: Sender " + std::to_string(i % 7) + " <sender" + std::to_string(i % 7) + "@example.test>\r\n" +
          "To: tovix@example.test\r\n" + "Subject: " + corpus_subject(i) + "\r\n" + "Message-ID: <m" +
          std::to_string(i) + "." + folder + "@example.test>\r\n" + "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n" +
          "MIME-Version: 1.0\r\n" + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + corpus_body(i, big_body);
  return m;
}

std::vector<CorpusMessage> corpus_folder(const std::string& folder, int count, std::size_t big_body) {
  std::vector<CorpusMessage> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(corpus_message(folder, i, big_body));
  return out;
}

}  // namespace tovix::testpeers
