// The corpus of real-world-shaped messages under tests/data/mail: each
// NAME.eml against NAME.txt (its body text) and NAME.headers.txt (the header
// values as stored). On a mismatch the actual texts are written next to the
// test's temporary folder for review.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "maillib/mime.hpp"

namespace tovix::maillib {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(MimeCorpus, BodyTextAndHeaders) {
  std::size_t seen = 0;
  for (const auto& entry : fs::directory_iterator(TOVIX_MAIL_CORPUS_DIR)) {
    if (entry.path().extension() != ".eml") continue;
    ++seen;
    std::string name = entry.path().stem().string();
    MimePart message = parse_mime_message(slurp(entry.path()));
    std::string body = message_body_text(message) + "\n";
    std::string headers;
    for (const char* h : {"From", "To", "Cc", "Subject", "Date"})
      headers += std::string(h) + ": " + header_text(message.headers, h) + "\n";
    fs::path dir = entry.path().parent_path();
    std::string want_body = slurp(dir / (name + ".txt")), want_headers = slurp(dir / (name + ".headers.txt"));
    if (body != want_body || headers != want_headers) {
      std::ofstream(testing::TempDir() + name + ".txt", std::ios::binary) << body;
      std::ofstream(testing::TempDir() + name + ".headers.txt", std::ios::binary) << headers;
    }
    EXPECT_EQ(body, want_body) << name;
    EXPECT_EQ(headers, want_headers) << name;
  }
  EXPECT_GE(seen, 7u);
}

}  // namespace
}  // namespace tovix::maillib
