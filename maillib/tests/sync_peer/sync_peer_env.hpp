#pragma once
// The synchronisation suite's peers: one Dovecot with MOVE and IDLE and
// special-use Sent, Junk and Trash folders (no archive), and one announcing
// neither MOVE nor IDLE whose role folders are known by name only. Both hold a
// year of mail and some older; tests change them while clients are connected
// through doveadm.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dovecot/dovecot_peer.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/test_certs.hpp"

namespace tovix::maillib::peer {

inline constexpr int kOldMessages = 20;      // dated before the last 365 days, lowest UIDs
inline constexpr int kRecentMessages = 630;  // three backfill steps
inline constexpr int kSentMessages = 3;

struct SyncPeers {
  std::unique_ptr<tovix::testing::TestCa> ca;
  std::unique_ptr<tovix::testing::TempDir> files;
  std::string ca_file;
  std::unique_ptr<testpeers::DovecotPeer> full;   // MOVE, IDLE, special use
  std::unique_ptr<testpeers::DovecotPeer> plain;  // UIDPLUS only, no IDLE
  testpeers::DovecotOptions full_options, plain_options;
};

SyncPeers& sync_peers();

// The mailbox contents both peers start with.
std::vector<testpeers::CorpusMessage> sync_corpus(const std::string& sent_folder);
// A fresh message for delivery (CRLF line ends), numbered.
std::string delivery(int n, const std::string& subject_prefix = "Delivered");

class SyncPeerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

// The child-process side of the kill test (see sync_kill_test.cpp): runs when
// the binary is started with TOVIX_SYNC_CHILD set, and never returns.
[[noreturn]] void run_sync_child(const char* spec);

}  // namespace tovix::maillib::peer
