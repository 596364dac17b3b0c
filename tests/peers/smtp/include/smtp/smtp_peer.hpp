#pragma once
// An SMTP submission peer (aiosmtpd on Debian's python3) for the mail tests:
// started on a free loopback port with a certificate from the test's CA, in
// one of three modes, and stopped when dropped. It ends by itself when the
// test program goes (it watches its standard input).
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "test_support/temp_dir.hpp"

namespace tovix::testpeers {

struct SmtpPeerOptions {
  enum class Mode { starttls, implicit, plain };
  Mode mode = Mode::starttls;
  std::string user = "tovix@example.test";
  std::string password = "smtp pw";
  std::string token = "token-good-1";
  std::string cert_pem;
  std::string key_pem;
  std::uint16_t port = 0;  // 0: a free one
};

// One message as the server took it.
struct SmtpReceived {
  std::string from;
  std::vector<std::string> to;
  std::string data;  // the DATA bytes with the dot-stuffing undone
};

class SmtpPeer {
 public:
  // Empty on failure, with the reason in `why`. Recipients beginning with
  // "refuse" are answered 550; a message to one beginning with
  // "drop-after-data" is taken and the connection then cut without a reply.
  static std::unique_ptr<SmtpPeer> start(const SmtpPeerOptions& options, std::string& why);
  ~SmtpPeer();
  SmtpPeer(const SmtpPeer&) = delete;
  SmtpPeer& operator=(const SmtpPeer&) = delete;

  std::uint16_t port() const { return port_; }
  // Every message taken so far, in order.
  std::vector<SmtpReceived> messages() const;
  // Forgets the messages taken so far.
  void clear();

 private:
  SmtpPeer() = default;
  testing::TempDir dir_{"tovix-smtp"};
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
};

}  // namespace tovix::testpeers
