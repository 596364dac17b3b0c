// Toasts over the simulated notifier: what `notify` shows, replacement by
// tag, the list of eight, withdrawing, and what a button or a click does.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <thread>

#include "app/windows/toasts.hpp"
#include "core/json.hpp"
#include "platform/notifications_sim.hpp"
#include "shell_fixture.hpp"

namespace {

namespace bj = boost::json;
namespace sim = tovix::platform::sim;
using tovix::app::testing::ShellFixture;

// The simulated notifier is reached through free functions and outlives a single fixture, so it is
// reset on both sides of a test; otherwise one test's toasts and removals would count in the next.
struct Toasts : ShellFixture {
  Toasts() { sim::reset_notifications(); }
  ~Toasts() override { sim::reset_notifications(); }

  void SetUp() override { ASSERT_TRUE(start()); }

  // Success must carry null. A failed ASSERT leaves this helper but not the calling test, which
  // goes on.
  void notify(const std::string& args) {
    auto r = app.invoke("main", "notify", bj::parse(args));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->is_null());
  }
  void notify_clear(const std::string& args) {
    auto r = app.invoke("main", "notify_clear", bj::parse(args));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->is_null());
  }
  // Gives the event name and its payload as JSON, in the order sent. It does not empty app.events,
  // so a test that repeats must clear the list itself.
  std::vector<std::string> events_to_main() {
    std::vector<std::string> out;
    for (const auto& e : app.events)
      if (e.window == "main") out.push_back(e.event + " " + tovix::json::write(e.payload));
    return out;
  }
  bool main_visible() { return app.window("main") && app.window("main")->visible; }
};

std::string buttons_of(const tovix::platform::Notification& n) {
  std::string out;
  for (const auto& b : n.buttons) out += b.action + "=" + b.label + ";";
  return out;
}

// With a need, the group is need and the tag is that id; otherwise the group is note and the tag
// is the title, cut to 64 characters. decide picks the buttons: approve and reject for true, open
// for false, none when it is missing, and without a need it has no effect. An expiry must be above
// zero: 1900000000.7 loses its fraction and 1e300 is held at the largest 64-bit value.
TEST_F(Toasts, RequestsBecomeNotificationsWithTheirGroupTagButtonsAndExpiry) {
  std::string emoji65;
  for (int i = 0; i < 65; ++i) emoji65 += "😀";
  // One emoji is four bytes in UTF-8, so this drops exactly the last one: 260 bytes become 256.
  std::string emoji64 = emoji65.substr(0, emoji65.size() - 4);
  struct Case {
    std::string args;
    std::string group, tag, buttons;
    std::optional<std::int64_t> expires;
  } cases[] = {
      {R"({"title":"完成","body":"b"})", "note", "完成", "", {}},
      {R"({"title":"t","body":"b","need":"n1","decide":true})", "need", "n1", "approve=批准;reject=拒绝;", {}},
      {R"({"title":"t","body":"b","need":"n2","decide":false})", "need", "n2", "open=打开;", {}},
      {R"({"title":"t","body":"b","need":"n3"})", "need", "n3", "", {}},
      {R"({"title":"t","body":"b","need":"","decide":true})", "note", "t", "", {}},
      {R"({"title":"t2","body":"b","decide":true})", "note", "t2", "", {}},
      {R"({"title":")" + emoji65 + R"(","body":"b"})", "note", emoji64, "", {}},
      {R"({"title":"e0","body":"b","expires":0})", "note", "e0", "", {}},
      {R"({"title":"e1","body":"b","expires":-5})", "note", "e1", "", {}},
      {R"({"title":"e2","body":"b","expires":1900000000.7})", "note", "e2", "", 1900000000},
      {R"({"title":"e3","body":"b","expires":1e300})", "note", "e3", "", std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& c : cases) {
    sim::reset_notifications();
    notify(c.args);
    auto shown = sim::shown_notifications();
    ASSERT_EQ(shown.size(), 1u) << c.args;
    const auto& n = shown[0].n;
    EXPECT_FALSE(shown[0].plain);
    EXPECT_EQ(n.group, c.group) << c.args;
    EXPECT_EQ(n.tag, c.tag) << c.args;
    EXPECT_EQ(buttons_of(n), c.buttons) << c.args;
    EXPECT_EQ(n.default_action, "open");
    EXPECT_EQ(n.expires, c.expires) << c.args;
    EXPECT_EQ(n.app_id, "cn.tovix.windows");
  }
}

// Characters that mean something in markup must reach the notifier as written, with no escaping
// before that point.
TEST_F(Toasts, TextIsHandedOnUnchanged) {
  notify(R"({"title":"<a & \"b\">","body":"x < y & 'z'"})");
  auto shown = sim::shown_notifications();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].n.title, "<a & \"b\">");
  EXPECT_EQ(shown[0].n.body, "x < y & 'z'");
}

// Deciding sends notify-decide and leaves the window hidden, even when a project is given. Opening
// shows the window and, with a project, also sends open-chat. The p8 row presses approve on a
// note: with no request to decide, it acts as an open.
TEST_F(Toasts, ButtonsAndClicksReachTheMainPageOrOpenTheMainWindow) {
  struct Case {
    std::string args;  // the toast
    std::string group, tag, action;
    std::vector<std::string> events;
    bool opens;
  } cases[] = {
      {R"({"title":"t","body":"b","need":"n1","decide":true})",
       "need",
       "n1",
       "reject",
       {R"(notify-decide {"id":"n1","approve":false})"},
       false},
      {R"({"title":"t","body":"b","need":"n1","decide":true,"project":"p"})",
       "need",
       "n1",
       "approve",
       {R"(notify-decide {"id":"n1","approve":true})"},
       false},
      {R"({"title":"t","body":"b","need":"n2"})", "need", "n2", "open", {}, true},
      {R"({"title":"t","body":"b","need":"n2","decide":false,"project":"p7"})",
       "need",
       "n2",
       "open",
       {R"(open-chat "p7")"},
       true},
      {R"({"title":"t","body":"b","project":""})", "note", "t", "open", {}, true},
      {R"({"title":"t","body":"b","project":"p8"})", "note", "t", "approve", {R"(open-chat "p8")"}, true},
      {R"({"title":"t","body":"b","need":"n3","decide":true})", "need", "n3", "", {}, true},
  };
  for (const auto& c : cases) {
    // Events and visibility carry over between rows. A window still open from the row before would
    // make a press that did nothing look like one that opened it.
    app.events.clear();
    ASSERT_TRUE(app.window("main"));
    (void)app.window("main")->hide();
    notify(c.args);
    // The service's own thread delivers the press.
    bool pressed = false;
    // join() ends the thread before pressed is read. The effects are checked after run_pending()
    // has run on the test's own thread.
    std::thread([&] { pressed = sim::press_notification(c.group, c.tag, c.action); }).join();
    ASSERT_TRUE(pressed) << c.args;
    app.run_pending();
    EXPECT_EQ(events_to_main(), c.events) << c.args << " " << c.action;
    EXPECT_EQ(main_visible(), c.opens) << c.args << " " << c.action;
  }
}

TEST_F(Toasts, ASameTagReplacesAndTheNinthToastWithdrawsTheFirst) {
  notify(R"({"title":"same","body":"1"})");
  notify(R"({"title":"same","body":"2"})");
  auto open = sim::open_notifications();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].n.body, "2");

  // This empties the simulator's record and not the app's list, which still holds two entries for
  // "same" although one toast replaced the other.
  sim::reset_notifications();
  for (int i = 0; i < 8; ++i) notify(R"({"title":"t)" + std::to_string(i) + R"(","body":"b"})");
  // "same" twice, then t0..t5 fill the eight; t6 and t7 push out both "same" entries.
  EXPECT_EQ(sim::notification_removals(), (std::vector<std::string>{"remove note/same", "remove note/same"}));
  notify(R"({"title":"t8","body":"b"})");
  EXPECT_EQ(sim::notification_removals().back(), "remove note/t0");
  EXPECT_EQ(sim::open_notifications().size(), 8u);
}

TEST_F(Toasts, NotifyClearWithdrawsOneRequestOrEverything) {
  notify(R"({"title":"t","body":"b","need":"n1","decide":true})");
  notify(R"({"title":"t","body":"b","need":"n2","decide":true})");
  notify_clear(R"({"need":"n1"})");
  auto open = sim::open_notifications();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].n.tag, "n2");

  // Withdrawing one leaves the list alone: six more fill it and the next
  // toast pushes out n1's entry.
  for (int i = 0; i < 6; ++i) notify(R"({"title":"a)" + std::to_string(i) + R"(","body":"b"})");
  EXPECT_EQ(sim::notification_removals(), std::vector<std::string>{"remove need/n1"});
  // The list was n1, n2 and a0 to a5, so a6 is the ninth. n1 is removed a second time though it is
  // already gone.
  notify(R"({"title":"a6","body":"b"})");
  EXPECT_EQ(sim::notification_removals(), (std::vector<std::string>{"remove need/n1", "remove need/n1"}));

  // Clearing everything empties the list too: eight new toasts push nothing out.
  notify_clear("{}");
  EXPECT_TRUE(sim::open_notifications().empty());
  EXPECT_EQ(sim::notification_removals().back(), "clear ");
  // Before the clear the list held n2 and a0 to a6, eight entries. Had they stayed, each toast
  // below would have added a removal.
  auto before = sim::notification_removals().size();
  for (int i = 0; i < 8; ++i) notify(R"({"title":"c)" + std::to_string(i) + R"(","body":"b"})");
  EXPECT_EQ(sim::notification_removals().size(), before);
}

TEST_F(Toasts, ARefusedToastFallsBackToAPlainNotificationAndNeverFails) {
  sim::set_notifications_available(false);
  // The notify helper asserts success, so this also proves that a refused toast is no error for
  // the page.
  notify(R"({"title":"t","body":"b","need":"n1","decide":true,"expires":1900000000})");
  auto shown = sim::shown_notifications();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].plain);
  EXPECT_EQ(shown[0].n.title, "t");
  EXPECT_EQ(shown[0].n.body, "b");
  EXPECT_TRUE(shown[0].n.buttons.empty());

  // With the second flag set the plain form is not shown either: the count stays at one, and the
  // command still succeeds.
  sim::set_notifications_available(false, true);
  notify(R"({"title":"t","body":"b"})");
  EXPECT_EQ(sim::shown_notifications().size(), 1u);
}

// Unlike Toasts, this does not start the app, so a test can still change the services before
// start().
struct ToastSetup : ShellFixture {
  ToastSetup() { sim::reset_notifications(); }
  ~ToastSetup() override { sim::reset_notifications(); }
};

TEST_F(ToastSetup, TheStartWithdrawsWaitingRequests) {
  tovix::app::add_toast_services(services);
  ASSERT_TRUE(start());
  // One removal is recorded, for the group need alone, so the start leaves notes in place.
  EXPECT_EQ(sim::notification_removals(), std::vector<std::string>{"clear need"});
}

}  // namespace
