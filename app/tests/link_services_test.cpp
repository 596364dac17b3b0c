// The device link's entries in the shell: the hand record it makes and the
// hand-state commands as a page calls them.
#include <gtest/gtest.h>

#include "app/services/link_services.hpp"
#include "core/json.hpp"
#include "link/device_link.hpp"
#include "shell_fixture.hpp"

namespace tovix::app {
namespace {

using LinkInShell = testing::ShellFixture;

TEST_F(LinkInShell, HandRecordStartsSignedOutAndThePagesReadItAndTheDeviceId) {
  services.make_hand_record = [this](HandInputs in) {
    note("hand record");
    return make_link_hand_record(std::move(in));
  };
  ASSERT_TRUE(start());
  auto state = this->state();
  ASSERT_NE(state->hand, nullptr);
  EXPECT_EQ(state->hand->screen_flag, screen->on) << "the link switches the screen record's flag";
  EXPECT_EQ(state->mail->hand, state->hand);

  auto record = app.invoke("main", "hand_state");
  ASSERT_TRUE(record) << record.error().message;
  EXPECT_EQ(
      json::write(*record),
      R"({"status":"signedOut","detail":"","prefix":"","root":"","device":"","account":"","activity":"","coder":""})");
  auto device = app.invoke("tray", "hand_device");
  ASSERT_TRUE(device);
  EXPECT_EQ(*device, boost::json::value(""));
  state->settings->change([](Settings& s) { s.device = "lnx-00000000000000cc"; });
  EXPECT_EQ(*app.invoke("pet", "hand_device"), boost::json::value("lnx-00000000000000cc"));

  // Each change reaches every window as "hand-state".
  app.events.clear();
  state->hand->state->update([](link::HandState& s) { s.status = link::LinkStatus::connecting; });
  ASSERT_EQ(app.events.size(), 3u);
  for (const auto& e : app.events) {
    EXPECT_EQ(e.event, "hand-state");
    EXPECT_EQ(e.payload.at("status"), "connecting");
  }
}

}  // namespace
}  // namespace tovix::app
