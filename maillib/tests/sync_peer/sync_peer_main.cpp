// The synchronisation peer suite's main: Dovecot starts once for the whole
// run. Started with TOVIX_SYNC_CHILD set, the binary is instead the child of
// the kill test: a sync loop the test kills part-way.
#include <gtest/gtest.h>

#include <cstdlib>

#include "sync_peer_env.hpp"

int main(int argc, char** argv) {
  if (const char* child = std::getenv("TOVIX_SYNC_CHILD")) tovix::maillib::peer::run_sync_child(child);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new tovix::maillib::peer::SyncPeerEnvironment);
  return RUN_ALL_TESTS();
}
