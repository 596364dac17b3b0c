// The hand-state record: its JSON form, and events that always end on the
// current state when writers race.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "core/json.hpp"
#include "link/hand_state.hpp"
#include "link_status_print.hpp"

namespace tovix::link {
namespace {

TEST(HandState, FreshRecordHasEightEmptyKeysInOrder) {
  HandStateRecord record;
  EXPECT_EQ(json::write(serialize_hand_state(record.snapshot())),
            R"({"status":"","detail":"","prefix":"","root":"","device":"","account":"","activity":"","coder":""})");
}

TEST(HandState, EachStatusHasOneTextAndComesBackFromIt) {
  const std::pair<LinkStatus, std::string_view> cases[] = {
      {LinkStatus::none, ""},         {LinkStatus::signed_out, "signedOut"}, {LinkStatus::connecting, "connecting"},
      {LinkStatus::online, "online"}, {LinkStatus::offline, "offline"},      {LinkStatus::refused, "refused"},
  };
  for (auto [status, text] : cases) {
    EXPECT_EQ(to_text(status), text);
    EXPECT_EQ(link_status_from_text(text), status) << text;
    EXPECT_EQ(serialize_hand_state(HandState{.status = status}).at("status"), boost::json::value(text)) << text;
  }
  for (std::string_view other : {"Online", "signed_out", "online ", "none", "parked"})
    EXPECT_EQ(link_status_from_text(other), std::nullopt) << other;
}

class LastEvent : public HandStateSink {
 public:
  void emit_hand_state(const HandState& s) override {
    std::lock_guard lk(mu);
    last = s;
    ++count;
  }
  std::mutex mu;
  HandState last;
  int count = 0;
};

TEST(HandState, RacingWritersEndOnTheCurrentState) {
  auto sink = std::make_shared<LastEvent>();
  HandStateRecord record(sink);
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i)
        record.update([&](HandState& s) { s.activity = std::to_string(t) + ":" + std::to_string(i); });
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(sink->last, record.snapshot());
  EXPECT_GT(sink->count, 0);
}

TEST(HandState, TheSinkMayReadTheRecord) {
  struct Reader : HandStateSink {
    HandStateRecord* record = nullptr;
    LinkStatus seen = LinkStatus::none;
    void emit_hand_state(const HandState&) override { seen = record->snapshot().status; }
  };
  auto reader = std::make_shared<Reader>();
  HandStateRecord record(reader);
  reader->record = &record;
  record.update([](HandState& s) { s.status = LinkStatus::online; });
  EXPECT_EQ(reader->seen, LinkStatus::online);
}

}  // namespace
}  // namespace tovix::link
