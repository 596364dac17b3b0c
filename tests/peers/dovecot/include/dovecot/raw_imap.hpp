#pragma once
// The limit a benchmark's IMAP client is measured against: one TLS socket that
// sends tagged command lines and reads until their tagged reply, parsing
// nothing and storing nothing.
#include <cstddef>
#include <cstdint>
#include <string>

struct ssl_ctx_st;
struct ssl_st;

namespace tovix::testpeers {

class RawImap {
 public:
  // Connects to 127.0.0.1:port trusting the CA file, logs in with the quoted
  // user and password and opens the folder read-only.
  RawImap(std::uint16_t port, const std::string& ca_file, const std::string& quoted_user,
          const std::string& quoted_password, const std::string& folder = "INBOX");
  ~RawImap();
  RawImap(const RawImap&) = delete;
  RawImap& operator=(const RawImap&) = delete;

  // Sends one tagged command (tags X1, X2, ...) and reads until its tagged
  // line; the bytes read, kept in `keep` when given.
  std::size_t command(const std::string& text, std::string* keep = nullptr);

 private:
  std::size_t skip_until(const std::string& want, std::string* keep = nullptr);

  ssl_ctx_st* ctx_ = nullptr;
  ssl_st* ssl_ = nullptr;
  int fd_ = -1;
  int counter_ = 0;
};

}  // namespace tovix::testpeers
