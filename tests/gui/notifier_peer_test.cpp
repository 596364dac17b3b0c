// The Linux notifier against a notification server on the private session
// bus: a small org.freedesktop.Notifications of the test's own that records
// every Notify and CloseNotification and sends ActionInvoked when told.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/notifications.hpp"

namespace {

using tovix::platform::Notification;
using tovix::platform::notifier;
using namespace std::chrono_literals;

// The interface name below serves as the bus name as well, so clients find the fake where they
// look for the desktop's real service.
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kIface = "org.freedesktop.Notifications";
// GDBus checks incoming calls against this description before handing them on, so on_call can
// unpack the arguments without testing their types. A change here has to be matched in its format
// strings.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

// One recorded call of either method. For CloseNotification only method and id are filled; the
// rest keep their defaults.
struct Call {
  std::string method;
  std::uint32_t id = 0;  // Notify: the id answered; CloseNotification: the id asked
  std::string app_name, summary, body, desktop_entry;
  std::uint32_t replaces = 0;
  std::vector<std::string> actions;
  std::int32_t timeout = 0;
};

// Answers on a thread of its own while the test's thread makes blocking calls to the notifier. The
// two meet only in the fields under mu_, and calls are kept for the server's whole life.
class FakeServer {
 public:
  FakeServer() {
    GError* err = nullptr;
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_TRUE(address) << "run under tests/gui/with-display";
    // A private connection, not the process's shared one, so the fake is a separate peer on the
    // bus with its own unique name.
    conn_ = g_dbus_connection_new_for_address_sync(address,
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, &err);
    EXPECT_TRUE(conn_) << (err ? err->message : "");
    ctx_ = g_main_context_new();
    loop_ = g_main_loop_new(ctx_, FALSE);
    node_ = g_dbus_node_info_new_for_xml(kIntrospection, &err);
    static const GDBusInterfaceVTable vtable = {&FakeServer::on_call, nullptr, nullptr, {}};
    // GDBus delivers an object's calls in the context that is the thread's default at
    // registration. Pushing ctx_ here sends them to the loop of thread_; otherwise they would wait
    // in the global default context, which nothing here runs.
    g_main_context_push_thread_default(ctx_);
    g_dbus_connection_register_object(conn_, kPath, node_->interfaces[0], &vtable, this, nullptr, &err);
    g_main_context_pop_thread_default(ctx_);
    // The name is asked for only after the object is registered, so a client that can see the name
    // also finds the object behind it.
    GVariant* reply = g_dbus_connection_call_sync(
        conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", kIface, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    EXPECT_TRUE(reply) << (err ? err->message : "");
    // Starts at 0 so that a call without a reply fails the check below too.
    guint32 result = 0;
    if (reply) g_variant_get(reply, "(u)", &result), g_variant_unref(reply);
    EXPECT_EQ(result, 1u) << "the test must own the notification name";
    // Started last, when the members that on_call uses are ready. Calls that arrive earlier wait
    // in ctx_.
    thread_ = std::thread([this] { g_main_loop_run(loop_); });
  }

  ~FakeServer() {
    g_main_loop_quit(loop_);
    // Joined before anything is released: until then on_call may be using the connection and this
    // object.
    thread_.join();
    g_dbus_connection_close_sync(conn_, nullptr, nullptr);
    g_object_unref(conn_);
    g_dbus_node_info_unref(node_);
    g_main_loop_unref(loop_);
    g_main_context_unref(ctx_);
  }

  std::vector<Call> calls() {
    // Hands out a copy, so a test can index it without the lock while further calls come in.
    std::lock_guard lk(mu_);
    return calls_;
  }
  // Waits until at least `n` calls came.
  bool wait_calls(std::size_t n, std::chrono::milliseconds limit = 3s) {
    // The number is a total since the server started, not since the wait began, so tests pass
    // their earlier count plus what they expect.
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, limit, [&] { return calls_.size() >= n; });
  }
  void action(std::uint32_t id, const char* key) {
    // Without a destination the signal is broadcast. The flush makes sure it has left before the
    // method returns, and signals from this one connection arrive in the order they were sent.
    g_dbus_connection_emit_signal(conn_, nullptr, kPath, kIface, "ActionInvoked", g_variant_new("(us)", id, key),
                                  nullptr);
    g_dbus_connection_flush_sync(conn_, nullptr, nullptr);
  }
  // The user closed the notification (reason 2: dismissed).
  void dismiss(std::uint32_t id) {
    g_dbus_connection_emit_signal(conn_, nullptr, kPath, kIface, "NotificationClosed", g_variant_new("(uu)", id, 2u),
                                  nullptr);
    g_dbus_connection_flush_sync(conn_, nullptr, nullptr);
  }
  // Refuse every Notify that carries actions.
  void refuse_actions(bool on) {
    std::lock_guard lk(mu_);
    refuse_actions_ = on;
  }

 private:
  // Runs on thread_. Each path answers the invocation exactly once, and that answer also gives up
  // the reference to it.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                      GDBusMethodInvocation* inv, gpointer data) {
    auto* self = static_cast<FakeServer*>(data);
    Call c;
    c.method = method;
    if (c.method == "Notify") {
      const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
      GVariantIter* actions = nullptr;
      GVariant* hints = nullptr;
      // The & strings point into params and are not freed; the iterator and the hints are new
      // references and are released below. The strings are copied into the Call before params goes
      // away.
      g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &c.replaces, &icon, &summary, &body, &actions, &hints,
                    &c.timeout);
      c.app_name = app, c.summary = summary, c.body = body;
      const gchar* a = nullptr;
      while (g_variant_iter_loop(actions, "&s", &a)) c.actions.emplace_back(a);
      g_variant_iter_free(actions);
      const gchar* entry = nullptr;
      // A hint that is missing or not a string leaves desktop_entry empty.
      if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) c.desktop_entry = entry;
      g_variant_unref(hints);
      // Locked before the reply goes out: a test that reads calls() as soon as show() returns has
      // to wait until this call is recorded.
      std::lock_guard lk(self->mu_);
      // A refused call is neither recorded nor given an id, so it does not show in the counts.
      if (self->refuse_actions_ && !c.actions.empty()) {
        g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.Notifications.Error.Refused", "refused");
        return;
      }
      // A replacement keeps its id. After two new notifications with ids 1 and 2, a Notify that
      // replaces 1 is answered 1, and the next new one gets 3.
      c.id = c.replaces ? c.replaces : self->next_id_++;
      g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", c.id));
      self->calls_.push_back(std::move(c));
    } else {
      // CloseNotification is the only other method described above, so there is nothing else to
      // tell apart. It has no result, hence the empty reply.
      g_variant_get(params, "(u)", &c.id);
      g_dbus_method_invocation_return_value(inv, nullptr);
      std::lock_guard lk(self->mu_);
      self->calls_.push_back(std::move(c));
    }
    self->cv_.notify_all();
  }

  GDBusConnection* conn_ = nullptr;
  GMainContext* ctx_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  std::thread thread_;
  // Guards calls_, next_id_ and refuse_actions_, which the test's thread and thread_ share.
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Call> calls_;
  // Starts at 1 because 0 in a Notify means that nothing is replaced.
  std::uint32_t next_id_ = 1;
  bool refuse_actions_ = false;
};

// What on_action was handed, and on which thread.
struct Pressed {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> actions;
  std::optional<std::thread::id> thread;

  // The handler keeps a plain pointer to this object, so no press may be sent once the test that
  // owns it has ended.
  std::function<void(const std::string&)> handler() {
    return [this](const std::string& a) {
      std::lock_guard lk(mu);
      actions.push_back(a);
      thread = std::this_thread::get_id();
      cv.notify_all();
    };
  }
  bool wait(std::size_t n) {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, 3s, [&] { return actions.size() >= n; });
  }
};

// The tag doubles as the title, so a recorded summary tells which note it was. The default action
// alone already makes the Notify carry actions, even without buttons.
Notification note(std::string group, std::string tag) {
  return {.app_name = "Tovix",
          .app_id = "cn.tovix.windows",
          .group = std::move(group),
          .tag = tag,
          .title = tag,
          .body = "b",
          .default_action = "open"};
}

// Wall clock time in whole seconds, the unit of Notification::expires. The fraction is dropped, so
// the result is up to a second behind.
std::int64_t now_seconds() { return g_get_real_time() / G_USEC_PER_SEC; }

// Runs first: before any server owns the name, nothing can be shown.
TEST(NotifierWithoutServer, ShowingFailsAndRemovingIsHarmless) {
  EXPECT_FALSE(notifier().show(note("note", "t")));
  EXPECT_FALSE(notifier().show_plain("Tovix", "cn.tovix.windows", "t", "b"));
  // Having nothing to close counts as success, even with no service to ask.
  EXPECT_TRUE(notifier().remove("note", "t"));
}

// One server serves the whole suite, so its list of calls grows from test to test. Tests take the
// count first and look only at what follows it.
struct Notifier : ::testing::Test {
  static FakeServer* server;
  static void SetUpTestSuite() { server = new FakeServer; }
  static void TearDownTestSuite() {
    (void)notifier().clear("");
    // Goes after the clear above, which may still need a service to answer its closing calls.
    delete server;
  }
  void TearDown() override { (void)notifier().clear(""); }
  std::size_t count() { return server->calls().size(); }
};
FakeServer* Notifier::server = nullptr;

TEST_F(Notifier, ShowsButtonsAndEscapedBodyAndDeliversPressesOnItsOwnThread) {
  Pressed pressed;
  auto n = note("need", "n1");
  n.title = "<a & \"b\">";
  n.body = "<a & \"b\">";
  n.buttons = {{"approve", "批准"}, {"reject", "拒绝"}};
  n.on_action = pressed.handler();
  auto before = count();
  ASSERT_TRUE(notifier().show(std::move(n)));
  ASSERT_TRUE(server->wait_calls(before + 1));
  Call c = server->calls().back();
  EXPECT_EQ(c.method, "Notify");
  EXPECT_EQ(c.app_name, "Tovix");
  EXPECT_EQ(c.summary, "<a & \"b\">");
  // The body may hold markup under the notification specification, so its special characters are
  // escaped; the summary is plain text and passes unchanged.
  EXPECT_EQ(c.body, "&lt;a &amp; &quot;b&quot;&gt;");
  // Actions travel as a flat list of key and label pairs. The default action comes first, under
  // the key "default" with an empty label.
  EXPECT_EQ(c.actions, (std::vector<std::string>{"default", "", "approve", "批准", "reject", "拒绝"}));
  EXPECT_EQ(c.desktop_entry, "cn.tovix.windows");
  EXPECT_EQ(c.replaces, 0u);
  // Without an expiry the timeout is left to the service, which -1 stands for.
  EXPECT_EQ(c.timeout, -1);

  server->action(c.id + 1000, "approve");  // not ours: ignored
  server->action(c.id, "reject");
  server->action(c.id, "default");
  // Signals keep their order, so once these two are in, the stray one sent before them has been
  // handled as well. Had it been delivered, it would head the list below.
  ASSERT_TRUE(pressed.wait(2));
  std::lock_guard lk(pressed.mu);
  // The key "default" comes back as the note's own default_action, "open".
  EXPECT_EQ(pressed.actions, (std::vector<std::string>{"reject", "open"}));
  EXPECT_NE(pressed.thread, std::this_thread::get_id());
}

TEST_F(Notifier, ASameTagReplacesAndRemovalClosesByGroupAndTag) {
  auto before = count();
  ASSERT_TRUE(notifier().show(note("note", "t")));
  ASSERT_TRUE(notifier().show(note("note", "t")));
  ASSERT_TRUE(notifier().show(note("need", "t")));
  ASSERT_TRUE(notifier().show(note("need", "u")));
  auto calls = server->calls();
  ASSERT_EQ(calls.size(), before + 4);
  // If the first note gets id 5, the second replaces 5 and keeps it, and the two of the other
  // group get 6 and 7.
  std::uint32_t note_t = calls[before].id;
  EXPECT_EQ(calls[before + 1].replaces, note_t);
  EXPECT_EQ(calls[before + 2].replaces, 0u) << "another group is another toast";
  std::uint32_t need_t = calls[before + 2].id, need_u = calls[before + 3].id;

  ASSERT_TRUE(notifier().remove("note", "t"));
  ASSERT_TRUE(notifier().remove("note", "t"));  // already closed: no call
  ASSERT_TRUE(notifier().clear("need"));
  calls = server->calls();
  // Four Notify calls, one close for the first remove, none for the second, and two for the group.
  ASSERT_EQ(calls.size(), before + 7);
  EXPECT_EQ(calls[before + 4].method, "CloseNotification");
  EXPECT_EQ(calls[before + 4].id, note_t);
  // The order in which clear closes a group is not part of the check, so both sides are sorted.
  std::vector<std::uint32_t> cleared{calls[before + 5].id, calls[before + 6].id};
  std::ranges::sort(cleared);
  EXPECT_EQ(cleared, (std::vector<std::uint32_t>{std::min(need_t, need_u), std::max(need_t, need_u)}));
}

TEST_F(Notifier, ADismissedNotificationIsForgottenAndOnlyTheServiceIsHeard) {
  Pressed gone, live;
  auto a = note("need", "a");
  a.on_action = gone.handler();
  auto b = note("need", "b");
  b.on_action = live.handler();
  auto before = count();
  ASSERT_TRUE(notifier().show(std::move(a)));
  ASSERT_TRUE(notifier().show(std::move(b)));
  auto calls = server->calls();
  ASSERT_EQ(calls.size(), before + 2);
  std::uint32_t id_a = calls[before].id, id_b = calls[before + 1].id;

  // Another peer on the bus pretends to be the service, broadcast and aimed at us.
  GDBusConnection* impostor =
      g_dbus_connection_new_for_address_sync(g_getenv("DBUS_SESSION_BUS_ADDRESS"),
                                             GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, nullptr, nullptr);
  ASSERT_TRUE(impostor);
  // The shared session connection of this process; its unique name lets the impostor address a
  // signal straight to it.
  GDBusConnection* ours = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // Both signals name b's live id, so the sender is the only thing that can get them ignored. The
  // cast gives the list one element type.
  for (const char* to : {static_cast<const char*>(nullptr), g_dbus_connection_get_unique_name(ours)})
    g_dbus_connection_emit_signal(impostor, to, kPath, kIface, "ActionInvoked", g_variant_new("(us)", id_b, "approve"),
                                  nullptr);
  g_dbus_connection_flush_sync(impostor, nullptr, nullptr);
  // Order is kept per sender only, so the false signals get time to arrive before the real ones
  // are sent.
  std::this_thread::sleep_for(200ms);

  // Signals of the service come in order: once b's press is in, a's closing is too.
  server->dismiss(id_a);
  server->action(id_a, "approve");
  server->action(id_b, "reject");
  ASSERT_TRUE(live.wait(1));
  {
    std::lock_guard lk(live.mu);
    // An accepted false signal would have left an "approve" in front of this press.
    EXPECT_EQ(live.actions, std::vector<std::string>{"reject"});
  }
  {
    std::lock_guard lk(gone.mu);
    EXPECT_TRUE(gone.actions.empty());
  }
  ASSERT_TRUE(notifier().remove("need", "a"));
  EXPECT_EQ(count(), before + 2) << "a dismissed notification is not closed again";
  // The shared connection is only released, never closed, as the rest of the process still uses
  // it. The impostor's is private and is closed first.
  g_object_unref(ours);
  g_dbus_connection_close_sync(impostor, nullptr, nullptr);
  g_object_unref(impostor);
}

TEST_F(Notifier, ExpirySetsTheTimeoutAndClosesWhenTheTimeComes) {
  // A call of an earlier test may still be on its way: start once the service is quiet.
  auto before = count();
  // Samples until two counts 50 ms apart agree, for at most two seconds in all.
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto now = count();
    if (now == before) break;
    before = now;
  }
  auto later = note("note", "later");
  later.expires = now_seconds() + 100;
  ASSERT_TRUE(notifier().show(std::move(later)));
  // Past its time, it is not sent, and the one of its tag goes.
  auto past = note("note", "later");
  past.expires = now_seconds() - 1;
  ASSERT_TRUE(notifier().show(std::move(past)));
  auto soon = note("note", "soon");
  soon.expires = now_seconds() + 1;
  ASSERT_TRUE(notifier().show(std::move(soon)));
  auto calls = server->calls();
  // A Notify for the first note, a close in place of the one already past its time, and a Notify
  // for the last.
  ASSERT_EQ(calls.size(), before + 3);
  // With the fraction dropped by now_seconds, 100 seconds ahead leaves between 99 and 100 seconds.
  // The lower bound allows one more second for a slow machine.
  EXPECT_GT(calls[before].timeout, 98'000);
  EXPECT_LE(calls[before].timeout, 100'000);
  EXPECT_EQ(calls[before + 1].method, "CloseNotification");
  EXPECT_EQ(calls[before + 1].id, calls[before].id);
  EXPECT_EQ(calls[before + 2].summary, "soon");
  // The service may keep it past its timeout; the program closes it itself.
  ASSERT_TRUE(server->wait_calls(before + 4, 4s));
  calls = server->calls();
  EXPECT_EQ(calls[before + 3].method, "CloseNotification");
  EXPECT_EQ(calls[before + 3].id, calls[before + 2].id);
}

TEST_F(Notifier, ARefusedNotificationFailsAndThePlainOneStillShows) {
  server->refuse_actions(true);
  // This note has no buttons; its default action is enough to have it refused.
  EXPECT_FALSE(notifier().show(note("note", "refused")));
  auto before = count();
  EXPECT_TRUE(notifier().show_plain("Tovix", "cn.tovix.windows", "t & u", "a < b"));
  // Switched back before the checks, because an ASSERT that fails would otherwise leave the shared
  // server refusing.
  server->refuse_actions(false);
  auto calls = server->calls();
  ASSERT_EQ(calls.size(), before + 1);
  EXPECT_EQ(calls.back().summary, "t & u");
  EXPECT_EQ(calls.back().body, "a &lt; b");
  // Carrying no actions is what lets the plain form through while the refusal is on.
  EXPECT_TRUE(calls.back().actions.empty());
  EXPECT_EQ(calls.back().replaces, 0u);
  EXPECT_EQ(calls.back().timeout, -1);
}

}  // namespace
