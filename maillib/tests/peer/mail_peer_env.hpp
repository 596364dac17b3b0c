#pragma once
// The peers of the reading and sending suite.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dovecot/dovecot_peer.hpp"
#include "smtp/smtp_peer.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/test_certs.hpp"

namespace tovix::maillib::mailpeer {

struct Peers {
  std::unique_ptr<tovix::testing::TestCa> ca;
  std::unique_ptr<tovix::testing::TempDir> files;  // the CA file and the store
  std::string ca_file;
  std::unique_ptr<testpeers::IdentityStandIn> idp;
  std::unique_ptr<testpeers::DovecotPeer> dovecot;
  testpeers::DovecotOptions options;
  std::unique_ptr<testpeers::SmtpPeer> smtp;           // STARTTLS, the Dovecot user's password
  std::unique_ptr<testpeers::SmtpPeer> smtp_plain;     // offers no STARTTLS
  std::unique_ptr<testpeers::SmtpPeer> smtp_other_pw;  // knows another password
  std::unique_ptr<testpeers::SmtpPeer> smtp_465;       // TLS from the first byte on port 465, when it can bind
};

Peers& peers();

class Environment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace tovix::maillib::mailpeer
