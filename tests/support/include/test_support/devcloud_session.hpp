#pragma once
// A test suite against one devcloud: started for the suite, reset before each
// test, with a fresh session pointed at it in a temporary data folder.
#include <gtest/gtest.h>
#include <boost/json/object.hpp>

#include <memory>

#include "cloud/session.hpp"
#include "platform/protect.hpp"
#include "platform/protect_sim.hpp"
#include "test_support/cloud_session_fixture.hpp"
#include "test_support/devcloud_peer.hpp"

namespace tovix::testing {

class DevcloudSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { peer = DevcloudPeer::start().release(); }
  static void TearDownTestSuite() {
    delete peer;
    peer = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(peer, nullptr);
    peer->post("/__dev/reset", boost::json::object{});
    platform::sim::reset_protection();
    settings->server = peer->url();
    session = *cloud::load_session(settings_in(dir.path, settings), platform::data_protection());
  }

  inline static DevcloudPeer* peer = nullptr;
  TempDir dir;
  std::shared_ptr<MemorySettings> settings = std::make_shared<MemorySettings>();
  std::shared_ptr<cloud::ApiSession> session;
};

}  // namespace tovix::testing
