#pragma once
// Shared by the wire and IMAP unit tests: a test CA written to a temporary
// file, and the seams set so that loopback peers can be reached.
#include <gtest/gtest.h>

#include <string>

#include "dovecot/scripted_server.hpp"
#include "maillib/imap.hpp"
#include "maillib/wire_testing.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/test_certs.hpp"

namespace tovix::maillib::test {

// The process's test CA (trusted through the hooks) and its file.
inline tovix::testing::TestCa& test_ca() {
  static tovix::testing::TestCa ca("Tovix Test CA");
  return ca;
}

inline const std::string& test_ca_file() {
  static const tovix::testing::TempDir dir;
  static const std::string path = dir.write("ca.pem", test_ca().cert_pem()).string();
  return path;
}

// A leaf for 127.0.0.1 and "localhost", signed by the test CA.
inline testpeers::TlsIdentity loopback_identity() {
  auto pair = test_ca().issue({"localhost"}, {"127.0.0.1"});
  return {pair.cert_pem, pair.key_pem};
}

// Sets the seams for loopback peers for the test's duration.
class WireTest : public ::testing::Test {
 protected:
  void SetUp() override { set_hooks(std::chrono::milliseconds(5'000), std::chrono::milliseconds(5'000)); }
  void TearDown() override { testing::clear_wire_hooks(); }
  void set_hooks(std::chrono::milliseconds connect, std::chrono::milliseconds io) {
    testing::WireTestHooks h;
    h.is_public = testing::loopback_or_public;
    h.extra_ca_file = test_ca_file();
    h.connect_timeout = connect;
    h.io_timeout = io;
    testing::set_wire_hooks(std::move(h));
  }
  static MailEndpoint plain(std::uint16_t port) { return MailEndpoint{"127.0.0.1", port, false, true}; }
};

}  // namespace tovix::maillib::test
