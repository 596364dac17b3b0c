// The reading and sending peer suite: Dovecot with a small corpus and a Sent
// folder, and aiosmtpd submission peers, started once for the whole run.
#include <gtest/gtest.h>

#include "mail_peer_env.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new tovix::maillib::mailpeer::Environment);
  return RUN_ALL_TESTS();
}
