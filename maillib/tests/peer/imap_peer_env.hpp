#pragma once
// The peers of the suite: one Dovecot with the corpus (password and XOAUTH2
// logins), and a second one whose certificate comes from an untrusted CA.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dovecot/corpus.hpp"
#include "dovecot/dovecot_peer.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/test_certs.hpp"

namespace tovix::maillib::peer {

inline constexpr int kInboxCount = 40;
inline constexpr std::size_t kBigBody = 100'000;  // spans many TLS records
inline constexpr std::uint32_t kInboxValidity = 777;
inline constexpr const char* kGoodToken = "token-good-1";

struct Peers {
  std::unique_ptr<tovix::testing::TestCa> ca;
  std::unique_ptr<tovix::testing::TempDir> files;  // holds ca_file
  std::string ca_file;
  std::unique_ptr<testpeers::IdentityStandIn> idp;
  std::unique_ptr<testpeers::DovecotPeer> dovecot;
  std::unique_ptr<testpeers::DovecotPeer> untrusted;
  testpeers::DovecotOptions options;
};

Peers& peers();

class PeerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace tovix::maillib::peer
