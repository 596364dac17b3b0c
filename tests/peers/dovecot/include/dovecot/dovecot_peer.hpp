#pragma once
// Dovecot as a test peer: started on a free loopback port in a temporary
// folder with a generated certificate, one passwd-file user (and, when an
// identity stand-in is given, XOAUTH2 through Dovecot's oauth2 passdb), and a
// Maildir corpus written with fixed UIDs. Stopped by its pid file when the
// peer is dropped, and by a watchdog process if the test program dies.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "test_support/temp_dir.hpp"

namespace tovix::testpeers {

struct CorpusMessage {
  std::string folder = "INBOX";  // "INBOX" or a top-level folder name
  std::uint32_t uid = 0;
  std::string maildir_flags;  // Maildir info letters: S seen, F flagged, R answered, D draft, T deleted
  std::time_t internal_date = 0;
  std::string raw;  // the message, CRLF line ends
};

struct CorpusFolder {
  std::string name;
  std::string special_use;  // e.g. "\\Sent", or empty
  std::uint32_t uidvalidity = 0;
};

struct DovecotOptions {
  std::string user = "tovix@example.test";
  std::string password = "s3cr\"t pw";
  std::string cert_pem;
  std::string key_pem;
  // The token introspection URL of the identity stand-in; empty: no XOAUTH2.
  std::string oauth_introspection_url;
  std::uint32_t inbox_uidvalidity = 1;
  // Replaces the capabilities announced after login (e.g. to play a server
  // without MOVE or IDLE); empty: Dovecot's own.
  std::string imap_capability;
  std::vector<CorpusFolder> folders;
  std::vector<CorpusMessage> corpus;
};

class DovecotPeer {
 public:
  // Starts Dovecot and waits until it accepts connections. Empty on failure,
  // with the reason in `why`.
  static std::unique_ptr<DovecotPeer> start(const DovecotOptions& options, std::string& why);
  ~DovecotPeer();
  DovecotPeer(const DovecotPeer&) = delete;
  DovecotPeer& operator=(const DovecotPeer&) = delete;

  std::uint16_t port() const { return port_; }
  const std::filesystem::path& dir() const { return dir_.path; }
  std::string log() const;
  // Runs doveadm on this instance's configuration as the user ("save", "flags",
  // "expunge", "mailbox update --uid-validity"...) with `input` on its stdin;
  // its exit status, and its output in `out` when given.
  int doveadm(const std::vector<std::string>& args, const std::string& input = "", std::string* out = nullptr) const;
  const std::string& user() const { return user_; }
  void stop();

 private:
  DovecotPeer() = default;
  testing::TempDir dir_{"tovix-dovecot"};
  std::uint16_t port_ = 0;
  std::string user_;
  int watchdog_pipe_ = -1;
  int watchdog_pid_ = -1;
};

// A small HTTP server that answers Dovecot's token introspection: a known
// token gives {"mail": user, "active": true}, any other {"active": false}.
class IdentityStandIn {
 public:
  IdentityStandIn(std::string user, std::vector<std::string> valid_tokens);
  ~IdentityStandIn();
  std::string introspection_url() const;
  int requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovix::testpeers
