// The Dovecot peer suite's main: starts the identity stand-in and Dovecot
// once for the whole run (see imap_dovecot_test.cpp) and stops them after.
#include <gtest/gtest.h>

#include "imap_peer_env.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new tovix::maillib::peer::PeerEnvironment);
  return RUN_ALL_TESTS();
}
