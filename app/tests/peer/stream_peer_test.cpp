// Event streams against a real devcloud: the request, events relayed in
// order whatever the network pieces, the ways a stream ends, and closing.
// Also the stream commands as a page invokes them on the simulated backend.
#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <typeindex>

#include "app/start/hooks.hpp"
#include "app/state/app_state.hpp"
#include "cloud/api.hpp"
#include "cloud/stream.hpp"
#include "core/base64.hpp"
#include "core/block_on.hpp"
#include "core/version.hpp"
#include "platform/protect.hpp"
#include "platform/protect_sim.hpp"
#include "platform/sim.hpp"
#include "test_support/api_bridge_fixture.hpp"
#include "test_support/cloud_session_fixture.hpp"
#include "test_support/devcloud_session.hpp"
#include "test_support/devcloud_streams.hpp"

namespace {

using namespace tovix::testing;
namespace cloud = tovix::cloud;
namespace platform = tovix::platform;
namespace bj = boost::json;
using V = std::vector<std::string>;

// Works both ends of one stream: open() starts it from the client's side through `session`, and
// write() makes devcloud send bytes on it. The client call takes the path without "/api" and
// devcloud takes it with the prefix, so open("/s") pairs with write("/api/s").
class StreamPeer : public DevcloudSession {
 protected:
  // Opens the stream of "/api" + path and waits until devcloud holds it.
  std::uint32_t open(const std::string& path, std::shared_ptr<RecordingChannel> channel) {
    auto id = cloud::open_event_stream(session, path, std::move(channel));
    EXPECT_TRUE(id) << id.error().message;
    // A write reaches only the streams that are open at that moment, so returning before devcloud
    // holds this one would let the next write() go nowhere.
    EXPECT_TRUE(streams_open(*peer, "/api" + path, 1));
    return id.value_or(0);
  }
  // Writes raw bytes to the open streams of the path, cut at `cuts`.
  void write(const std::string& path, std::string bytes, std::vector<int> cuts = {}, const char* then = nullptr) {
    // Base64 because some cases send bytes that are not valid UTF-8, which a JSON string cannot
    // carry.
    bj::object w{{"path", path}, {"base64", tovix::base64::encode(bytes)}, {"gapMs", 15}};
    bj::array c;
    for (int x : cuts) c.push_back(x);
    w["cuts"] = std::move(c);
    if (then) w["then"] = then;
    peer->post("/__dev/streams/write", w);
  }
};

// All cases share one stream, and `want` holds everything received since "open". Bytes or state
// left over from one case therefore show up as a mismatch in a later one.
TEST_F(StreamPeer, RelaysEachEventWholeWhateverThePieces) {
  // The sign-in must come first: the cookie check below dereferences the session token.
  ASSERT_TRUE(tovix::block_on(cloud::api_post_json(
      session, "/auth/login", bj::object{{"email", "test@tovix.test"}, {"password", "tovix-test"}})));
  auto ch = std::make_shared<RecordingChannel>();
  open("/space/stream?chat=7", ch);
  EXPECT_EQ(ch->wait_for(1), V{"open"});

  auto seen = peer->requests("/api/space/stream");
  ASSERT_EQ(seen.size(), 1u);
  const auto& h = seen[0].at("headers").as_object();
  EXPECT_EQ(seen[0].at("path"), "/api/space/stream?chat=7");
  EXPECT_EQ(h.at("accept"), "text/event-stream");
  EXPECT_EQ(h.at("user-agent").as_string(), "Tovix-Linux/" + std::string(tovix::kVersion));
  EXPECT_EQ(h.at("cookie").as_string(), "tovix_session=" + *session->store->current_session_token());
  EXPECT_FALSE(h.contains("x-tovix-client")) << "the event-stream request carries no client header";

  const std::string big(2 * 1024 * 1024, 'm');
  // Cuts are byte offsets. In "data: 中文\r\n\r\n" the first character takes bytes 6 to 8, so the
  // cut at 7 splits it; the CRs are bytes 12 and 14, so the cuts at 13 and 15 part each from its
  // LF. In the invalid UTF-8 case 0xFF becomes one replacement character and the unfinished pair
  // 0xE4 0xB8 becomes another, hence two.
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int> cuts;
    // Payloads without the "message:" that the loop adds; an empty list means the case must
    // deliver nothing.
    V events;
  } cases[] = {
      {"two data lines", "data: a\ndata: b\n\n", {}, {"a\nb"}},
      {"a character cut between reads, CRLF cut between CR and LF", "data: 中文\r\n\r\n", {7, 13, 15}, {"中文"}},
      {"fields, comments and one space removed", ": hi\nevent: x\nid: 5\nretry: 10\ndata:  two\n\n", {3, 20}, {" two"}},
      {"CR line ends", "data: x\r\rdata: y\r\r", {8}, {"x", "y"}},
      {"an event line alone", "event: only\n\n", {}, {}},
      {"invalid UTF-8", "data: \xFF\xE4\xB8\n\n", {7}, {"\xEF\xBF\xBD\xEF\xBF\xBD"}},
      {"a line of megabytes", "data: " + big + "\n\n", {1000, 700000, 1500000}, {big}},
      {"two events in one read", "data: 1\n\ndata: 2\n\n", {}, {"1", "2"}},
  };
  V want{"open"};
  for (const auto& c : cases) {
    write("/api/space/stream", c.bytes, c.cuts);
    for (const auto& e : c.events) want.push_back("message:" + e);
    EXPECT_EQ(ch->wait_for(want.size()), want) << c.name;
  }
  // The stream ends in the middle of an event: that event is dropped.
  write("/api/space/stream", "data: lost", {}, "end");
  want.push_back("error");
  EXPECT_EQ(ch->wait_for(want.size()), want);
}

// Whether "open" precedes the error depends on the response head: a 200 and the unfollowed 302
// give it, while 404, 503 and a reset connection give the error alone.
TEST_F(StreamPeer, EveryEndIsOneErrorEvent) {
  struct Case {
    const char* name;
    bj::object canned;  // a canned answer for the path, or empty: the held stream
    const char* then;   // what happens to the held stream after "data: 1" and half an event
    V events;
  } cases[] = {
      {"404", {{"status", 404}, {"body", {{"detail", "Not Found"}}}}, nullptr, {"error"}},
      {"503", {{"status", 503}}, nullptr, {"error"}},
      {"a head and no body",
       {{"status", 200}, {"headers", {{"content-type", "text/event-stream"}}}},
       nullptr,
       {"open", "error"}},
      {"a redirect that is not followed",
       {{"status", 302}, {"headers", {{"location", "/elsewhere"}}}},
       nullptr,
       {"open", "error"}},
      {"a reset connection", {{"reset", true}}, nullptr, {"error"}},
      {"dropped mid-event", {}, "drop", {"open", "message:1", "error"}},
      {"ended mid-event", {}, "end", {"open", "message:1", "error"}},
  };
  for (const auto& c : cases) {
    // Each case uses the same path, so the answer set up for the case before must not serve this
    // one.
    peer->post("/__dev/reset", bj::object{});
    auto ch = std::make_shared<RecordingChannel>();
    if (!c.canned.empty()) {
      auto canned = c.canned;
      canned["path"] = "/api/s";
      peer->reply(canned);
      // Not open(), which waits for a held stream that a canned answer does not leave. Opening
      // succeeds even for the 404, because the failure is reported through the channel and not as
      // a return value.
      ASSERT_TRUE(cloud::open_event_stream(session, "/s", ch)) << c.name;
    } else {
      open("/s", ch);
      // "data: 1\n\n" is 9 bytes long, so the cut at 9 sends one whole event first and then half
      // of the next.
      write("/api/s", "data: 1\n\ndata: ha", {9}, c.then);
    }
    EXPECT_EQ(ch->wait_for(c.events.size()), c.events) << c.name;
    // wait_for() is asked only for the expected count; the pause gives a surplus event time to
    // arrive before got() is compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ch->got(), c.events) << c.name << ": nothing after the error event";
  }
}

TEST_F(StreamPeer, AClosedStreamSendsNothingMoreAndLetsGoOfTheConnection) {
  auto ch = std::make_shared<RecordingChannel>();
  auto id = open("/space/health/stream", ch);
  write("/api/space/health/stream", "data: one\n\ndata: stal", {});
  EXPECT_EQ(ch->wait_for(2), (V{"open", "message:one"}));
  // The stream stalls in the middle of an event; the page closes it.
  cloud::close_event_stream(*session, id);
  peer->post("/__dev/events", bj::object{{"path", "/api/space/health/stream"}, {"data", "late"}});
  // Waiting until devcloud has lost the connection comes before the reading of got(), so that a
  // late relay would be noticed.
  EXPECT_TRUE(streams_open(*peer, "/api/space/health/stream", 0)) << "the connection is closed";
  EXPECT_EQ(ch->got(), (V{"open", "message:one"})) << "no message and no error event after the close";
  cloud::close_event_stream(*session, id);  // again: nothing
}

TEST_F(StreamPeer, APageThatHasGoneEndsTheStreamSilently) {
  auto ch = std::make_shared<RecordingChannel>(1);  // takes "open", then the page is gone
  open("/s", ch);
  // The stream finds out that the page is gone only by trying to deliver something, so an event
  // has to be sent.
  peer->post("/__dev/events", bj::object{{"path", "/api/s"}, {"data", "x"}});
  EXPECT_TRUE(streams_open(*peer, "/api/s", 0));
  EXPECT_EQ(ch->got(), V{"open"});
  // The accepted "open" and the refused "x" make two attempts; an error event would be a third.
  EXPECT_EQ(ch->attempts(), 2u) << "no error event is sent after the failed delivery";
}

TEST_F(StreamPeer, ASessionThatGoesAwayStopsItsStreamsWithoutAWord) {
  auto ch = std::make_shared<RecordingChannel>();
  open("/s", ch);
  EXPECT_EQ(ch->wait_for(1), V{"open"});
  session.reset();  // the HTTP client stops with it
  EXPECT_TRUE(streams_open(*peer, "/api/s", 0));
  EXPECT_EQ(ch->got(), V{"open"});
}

TEST_F(StreamPeer, ThePageOpensAndClosesStreamsThroughTheCommands) {
  platform::sim::SimApp app;
  // The commands find the session in this state, so it is registered before the first invoke. It
  // is the fixture's own session, which keeps the streams on `peer`.
  app.states().put(std::type_index(typeid(tovix::app::App)),
                   std::make_shared<tovix::app::App>(tovix::app::App{.session = session}));
  app.set_command_handler(tovix::app::dispatch_command);
  auto channel = [](int id) { return bj::object{{"__tovixChannel", id}}; };

  // Ids run on across windows: the main window gets 1 and the tray 2.
  EXPECT_EQ(app.invoke("main", "stream_open", bj::object{{"path", "/space/a"}, {"channel", channel(5)}}), bj::value(1));
  EXPECT_EQ(app.invoke("tray", "stream_open", bj::object{{"path", "/space/b"}, {"channel", channel(6)}}), bj::value(2));
  ASSERT_TRUE(streams_open(*peer, "/api/space/a", 1));
  ASSERT_TRUE(streams_open(*peer, "/api/space/b", 1));

  auto bad = app.invoke("main", "stream_open", bj::object{{"path", "/space/c"}, {"channel", "not a channel"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "invalid args `channel` for command `stream_open`: expected a channel");
  // The server is broken only for this one call and restored below; the two streams already open
  // must survive it.
  settings->server = "no server";
  auto no_url = app.invoke("main", "stream_open", bj::object{{"path", "/space/c"}, {"channel", channel(7)}});
  ASSERT_FALSE(no_url);
  EXPECT_EQ(no_url.error().message, cloud::api_url(*session->store, "/api/space/c").error().message);
  settings->server = peer->url();

  // The list closes the tray's stream from the main window, closes 1 a second time and names an id
  // that was never given out; each answer is null all the same.
  for (int id : {1, 2, 1, 99})
    EXPECT_EQ(app.invoke("main", "stream_close", bj::object{{"id", id}}), bj::value(nullptr));
  EXPECT_TRUE(streams_open(*peer, "/api/space/a", 0));
  EXPECT_TRUE(streams_open(*peer, "/api/space/b", 0));
  // Closed: nothing comes any more, so the record can be read.
  for (auto id : {5u, 6u}) {
    auto got = app.channel_messages[id];
    // The test waited on devcloud's side only, so the close may have come before "open" was
    // delivered: none or one message is right.
    EXPECT_LE(got.size(), 1u);
    if (!got.empty()) {
      EXPECT_EQ(got[0], cloud::stream_open_event());
    }
  }
  EXPECT_TRUE(app.channel_messages[7].empty());
}

}  // namespace
