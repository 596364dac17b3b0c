// Event stream ids, addresses and closing, with a cloud that cannot be
// reached (a closed loopback port): every stream ends in the one error event.
#include <gtest/gtest.h>

#include "cloud/api.hpp"
#include "cloud/stream.hpp"
#include "platform/protect.hpp"
#include "platform/protect_sim.hpp"
#include "test_support/api_bridge_fixture.hpp"
#include "test_support/cloud_session_fixture.hpp"

namespace {

using namespace tovix::testing;
namespace cloud = tovix::cloud;

// The settings object is shared between the test and the session, so a test can change the server
// address under a running session. SetUp fills in the address first and then loads the session
// from an empty folder.
class Streams : public SessionFolder {
 protected:
  void SetUp() override {
    tovix::platform::sim::reset_protection();
    settings->server = kServer;
    session = cloud::load_session(settings_in(dir.path, settings), tovix::platform::data_protection()).value();
  }
  std::shared_ptr<MemorySettings> settings = std::make_shared<MemorySettings>();
  std::shared_ptr<cloud::ApiSession> session;
};

TEST_F(Streams, IdsCountFromOneAndAnAddressThatIsNoUrlTakesNone) {
  auto first = std::make_shared<RecordingChannel>();
  EXPECT_EQ(cloud::open_event_stream(session, "/space/health/stream", first), 1u);
  // Opening succeeds and gives an id even though the server cannot be reached; the failure arrives
  // later, through the channel.
  EXPECT_EQ(first->wait_for(1), std::vector<std::string>{"error"}) << "a failed connection is one error event";

  // Changed without loading the session again, so the address has to be read anew for each stream.
  settings->server = "no server";
  auto bad = cloud::open_event_stream(session, "/space/stream", std::make_shared<RecordingChannel>());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, cloud::kApiUrl);
  EXPECT_FALSE(bad.error().message.empty());

  settings->server = kServer;
  // The id is 2 and not 3: the refused address above used up no number.
  EXPECT_EQ(cloud::open_event_stream(session, "/space/stream?chat=1", std::make_shared<RecordingChannel>()), 2u);
}

TEST_F(Streams, ClosingForgetsTheStreamAndUnknownIdsDoNothing) {
  auto id = cloud::open_event_stream(session, "/s", std::make_shared<RecordingChannel>()).value();
  // Looks into the session's own table of streams, to make sure there is an entry for the closing
  // below to remove.
  EXPECT_EQ(session->streams.read([&](const auto& s) { return s.count(id); }), 1u);
  // 77 was never given out, and `id` is closed twice; neither may fail or disturb the table, which
  // ends up empty.
  cloud::close_event_stream(*session, 77);
  cloud::close_event_stream(*session, id);
  cloud::close_event_stream(*session, id);
  EXPECT_TRUE(session->streams.read([](const auto& s) { return s.empty(); }));
}

}  // namespace
