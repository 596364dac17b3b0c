// The device link against a real devcloud on a free loopback port: the
// program's session and HTTP client, the Beast WebSocket, the real frames of
// each close code and refusal, silence, a cut connection, a killed and
// restarted cloud, sign-out and a call answered end to end. Timings are
// shortened through the link's timing setting.
#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

#include <condition_variable>
#include <future>

#include "acp/fake_agents.hpp"
#include "cloud/api.hpp"
#include "core/block_on.hpp"
#include "core/json.hpp"
#include "core/runtime.hpp"
#include "core/version.hpp"
#include "link/device_link.hpp"
#include "link/hand_tools.hpp"
#include "link/link_cloud.hpp"
#include "link/runner.hpp"
#include "link_peer_support.hpp"
#include "platform/protect.hpp"
#include "test_support/devcloud_peer.hpp"
#include "test_support/temp_dir.hpp"

namespace tovix::link {
namespace {

namespace bj = boost::json;
using namespace std::chrono_literals;
using tovix::testing::DevcloudPeer;

const bj::object kLogin{{"email", "test@tovix.test"}, {"password", "tovix-test"}};

class LinkPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    peer = DevcloudPeer::start();
    ASSERT_TRUE(peer);
    session = testing::load_test_session(dir.path, peer->url());
    ASSERT_TRUE(session);
  }
  void TearDown() override { runtime.shutdown(); }

  void sign_in() {
    auto me = block_on(cloud::api_post_json(session, "/auth/login", kLogin));
    ASSERT_TRUE(me) << me.error().message;
  }

  void start(CallEntry calls = unavailable_call_entry()) {
    auto cfg = std::make_shared<DeviceLinkConfig>();
    cfg->record = record;
    cfg->session = cloud_link_session(session);
    cfg->settings.snapshot = [this] {
      LinkSettings s;
      s.server = peer->url();
      s.device = "lnx-00000000000000aa";
      s.hand_root = dir.path.string();
      s.lend_coder = lend_coder;
      return s;
    };
    cfg->connector = beast_connector();
    cfg->calls = std::move(calls);
    cfg->timings = fast;
    runtime.spawn(hand_link_loop(cfg), "hand_link_loop");
  }

  // Waits until the hand state satisfies `ok`; the last state seen otherwise.
  ::testing::AssertionResult wait_for(const std::function<bool(const HandState&)>& ok,
                                      std::chrono::milliseconds limit = 10s) {
    return sink->wait_for(ok, limit);
  }
  ::testing::AssertionResult wait_status(LinkStatus status, std::chrono::milliseconds limit = 10s) {
    return wait_for([&](const HandState& s) { return s.status == status; }, limit);
  }
  ::testing::AssertionResult wait_online() {
    return wait_for([&](const HandState& s) {
      return s.status == LinkStatus::online && peer->get("/__dev/hands").at("connected") == true;
    });
  }

  LinkTimings fast = testing::fast_peer_timings();
  bool lend_coder = false;
  tovix::testing::TempDir dir;
  std::unique_ptr<DevcloudPeer> peer;
  std::shared_ptr<cloud::ApiSession> session;
  std::shared_ptr<testing::WaitingSink> sink = std::make_shared<testing::WaitingSink>();
  std::shared_ptr<HandRecord> record = std::make_shared<HandRecord>(std::make_shared<HandStateRecord>(sink));
  Runtime runtime{2};
};

TEST_F(LinkPeer, GoesOnlineWithTheSessionAndAnswersACallEndToEnd) {
  sign_in();
  start();
  ASSERT_TRUE(wait_online());
  auto state = record->state->snapshot();
  EXPECT_EQ(state.account, "test");
  EXPECT_EQ(state.prefix, "hands/lnx-00000000000000aa/");
  EXPECT_EQ(state.root, dir.path.string());
  auto hello = peer->get("/__dev/hands").at("hello");
  EXPECT_EQ(hello.at("kind"), "linux");
  EXPECT_EQ(hello.at("tools").as_array().back().at("name"), "open_page");
  auto handshakes = peer->requests("/api/hands");
  ASSERT_EQ(handshakes.size(), 1u);
  const auto& headers = handshakes[0].at("headers").as_object();
  EXPECT_EQ(headers.at("cookie"), bj::value("tovix_session=" + *session->store->current_session_token()));
  EXPECT_EQ(headers.at("user-agent").as_string(), "Tovix-Linux/" + std::string(tovix::kVersion));
  EXPECT_EQ(headers.count("x-tovix-client"), 0u);

  auto result =
      peer->post("/__dev/hands/call", bj::object{{"tool", "read_file"}, {"args", bj::object{{"path", "a.txt"}}}});
  EXPECT_EQ(result, (bj::value{{"type", "result"},
                               {"id", "call-1"},
                               {"ok", false},
                               {"error", "【没做成】这台电脑上的工具还没装好，read_file 现在用不了"}}));
}

TEST_F(LinkPeer, ACallRunsThroughTheToolRunnerToTheLocalTools) {
  dir.write("hello.txt", "hi");
  auto runner = ToolRunner::create(
      record->state, RunnerServices{.local = hand_local_tools([r = record] { return r->current_hand(); })});
  sign_in();
  start(runner_call_entry(runner, runtime.blocking()));
  ASSERT_TRUE(wait_online());
  auto result = peer->post("/__dev/hands/call", bj::object{{"tool", "list_dir"}, {"args", bj::object{{"path", "."}}}});
  EXPECT_EQ(result.at("ok"), true) << json::write(result);
  EXPECT_NE(json::write(result.at("output")).find("hello.txt"), std::string::npos) << json::write(result);
  EXPECT_EQ(record->state->snapshot().activity, "做完了：看目录 .");
}

// What the assistant's calls do through the cloud, the runner and the local
// tools: each row is one call sent by devcloud's control API and a piece of
// the answer it must carry.
TEST_F(LinkPeer, CallsThroughTheCloudReachTheToolsUnderTheRules) {
  dir.write("hello.txt", "hi there");
  // A home folder of the test's own with a private key in it.
  std::string key = dir.write("home/.ssh/id_rsa", "PRIVATE-KEY-BYTES").string();
  auto runner = ToolRunner::create(
      record->state, RunnerServices{.local = hand_local_tools([r = record] { return r->current_hand(); })});
  sign_in();
  start(runner_call_entry(runner, runtime.blocking()));
  ASSERT_TRUE(wait_online());
  struct Case {
    const char* name;
    bj::object call;
    bool ok;
    std::string has;         // a piece of the answer's JSON text
    std::string lacks = "";  // what the answer must not carry
  } cases[] = {
      {"read a file", {{"tool", "read_file"}, {"args", {{"path", "hello.txt"}}}}, true, "hi there"},
      {"write a file",
       {{"tool", "write_file"}, {"args", {{"path", "new.txt"}, {"content", "made"}}}, {"approved", true}},
       true,
       ""},
      {"list the folder", {{"tool", "list_dir"}, {"args", {{"path", "."}}}}, true, "new.txt"},
      {"run a command",
       {{"tool", "run_command"}, {"args", {{"command", "echo from-the-shell"}}}, {"approved", true}},
       true,
       "from-the-shell"},
      {"a path outside the folder", {{"tool", "read_file"}, {"args", {{"path", "/etc/hostname"}}}}, false, ""},
      {"a red line, even approved",
       {{"tool", "run_command"}, {"args", {{"command", "rm -rf /"}}}, {"approved", true}},
       true,
       "不许做"},
      {"a risky command without approval",
       {{"tool", "run_command"}, {"args", {{"command", "rm -r build"}}}},
       true,
       "要你批准"},
      // The command's output would go to the cloud: it waits for the user.
      {"a command reading a key file",
       {{"tool", "run_command"}, {"args", {{"command", "cat " + key}}}},
       false,
       "：读钥匙 / 凭据文件，输出会交给 Tovix",
       "PRIVATE-KEY-BYTES"},
  };
  for (const auto& c : cases) {
    auto result = peer->post("/__dev/hands/call", c.call);
    auto text = json::write(result);
    EXPECT_EQ(result.at("type"), "result") << c.name << ": " << text;
    if (c.has.empty()) {
      EXPECT_EQ(result.at("ok").as_bool(), c.ok) << c.name << ": " << text;
    } else {
      EXPECT_NE(text.find(c.has), std::string::npos) << c.name << ": " << text;
    }
    if (!c.lacks.empty()) {
      EXPECT_EQ(text.find(c.lacks), std::string::npos) << c.name << ": " << text;
    }
  }
  EXPECT_EQ(dir.read("new.txt"), "made");
}

// A coding job sent through the cloud: the fake protocol agent (on the
// protocol's own library) runs in a git repository in the hand's folder; its
// edit inside the folder is allowed by the rules, the edits outside and of a
// sensitive file go to the user as asks, answered through the cloud.
TEST_F(LinkPeer, ACodingTaskThroughTheCloudAsksTheUserThroughTheCloud) {
  namespace acp = testpeers::acp;
  ASSERT_TRUE(std::filesystem::exists(acp::peers_dir() / "node_modules/@agentclientprotocol/sdk"))
      << "run scripts/bootstrap";
  tovix::testing::TempDir outside, work;
  std::filesystem::path proj = dir.path / "proj";
  std::filesystem::create_directories(proj / "src");
  ASSERT_EQ(std::system(("git -C '" + proj.string() + "' init -q").c_str()), 0);
  std::filesystem::path record_file = work.path / "record.jsonl";
  work.write(
      "scenario.json",
      json::write(bj::object{
          {"record", record_file.string()},
          {"steps",
           bj::array{acp::chunk("先看看，"), acp::edit("t1", proj / "src/main.c", "改 main.c"), acp::permission("t1"),
                     acp::edit("t2", outside.path / "notes.txt", "改外面的 notes.txt"), acp::permission("t2"),
                     acp::edit("t3", proj / ".env", "改 .env"), acp::permission("t3"), acp::chunk("改好了。")}},
      }));
  acp::AgentOnPath agent({(work.path / "scenario.json").string()});

  lend_coder = true;
  auto runner = ToolRunner::create(
      record->state, RunnerServices{.local = hand_local_tools([r = record] { return r->current_hand(); })});
  sign_in();
  start(runner_call_entry(runner, runtime.blocking()));
  ASSERT_TRUE(wait_online());
  EXPECT_NE(json::write(peer->get("/__dev/hands").at("hello").at("tools")).find("\"code_task\""), std::string::npos);

  auto pending = std::async(std::launch::async, [this] {
    return peer->post(
        "/__dev/hands/call",
        bj::object{{"tool", "code_task"}, {"args", bj::object{{"prompt", "把 main.c 里的错改掉"}, {"cwd", "proj"}}}});
  });
  // The user, at the cloud's end: yes to the file outside, no to .env.
  std::vector<std::string> asked;
  for (auto deadline = std::chrono::steady_clock::now() + 30s;
       asked.size() < 2 && std::chrono::steady_clock::now() < deadline;) {
    bj::value asks = peer->get("/__dev/hands/asks");
    for (const auto& a : asks.as_array()) {
      if (!a.at("answered").is_null()) continue;
      std::string what(a.at("what").as_string());
      asked.push_back(what);
      EXPECT_EQ(a.at("id"), "call-1");
      peer->post("/__dev/hands/answer",
                 bj::object{{"ask", a.at("ask")}, {"ok", what.find("notes.txt") != std::string::npos}});
    }
    std::this_thread::sleep_for(30ms);
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"claude-agent-acp 要做的事：改外面的 notes.txt",
                                             "claude-agent-acp 要做的事：改 .env"}));

  auto result = pending.get();
  std::string output = "✓ claude-agent-acp（ACP）结束：end_turn\n改了这些文件：\n- " + (proj / "src/main.c").string() +
                       "\n- " + (outside.path / "notes.txt").string() + "\n没批的：\n- 改 .env\n\n先看看，改好了。";
  EXPECT_EQ(json::write(result),
            json::write(bj::object{{"type", "result"}, {"id", "call-1"}, {"ok", true}, {"output", output}}));
  EXPECT_EQ(json::write(peer->get("/__dev/hands/received?type=progress")),
            R"([{"type":"progress","id":"call-1","text":"改 main.c"}])");

  // What the agent heard back for each of its three permission requests.
  std::vector<std::string> outcomes;
  for (auto& e : acp::read_record(record_file))
    if (auto* p = e.as_object().if_contains("permission")) outcomes.push_back(json::write(p->at("outcome")));
  EXPECT_EQ(outcomes, (std::vector<std::string>{R"({"outcome":"selected","optionId":"allow"})",
                                                R"({"outcome":"selected","optionId":"allow"})",
                                                R"({"outcome":"selected","optionId":"reject"})"}));
  EXPECT_EQ(record->state->snapshot().activity, "做完了：写代码：把 main.c 里的错改掉");
}

TEST_F(LinkPeer, CallsRunConcurrentlyAndPingsGoOnMeanwhile) {
  // A runner that answers from its own thread after a while.
  std::atomic<int> running{0}, most{0};
  sign_in();
  start([&](std::shared_ptr<handlib::Hand>, bj::value call, handlib::LinkSender reply) {
    std::thread([&, call = std::move(call), reply = std::move(reply)] {
      int now = ++running;
      for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
      }
      std::this_thread::sleep_for(800ms);  // longer than the silence limit: pings must keep flowing
      --running;
      reply(bj::object{{"type", "result"}, {"id", call.at("id")}, {"ok", true}, {"output", "done"}});
    }).detach();
  });
  ASSERT_TRUE(wait_online());
  std::vector<std::future<bj::value>> calls;
  for (int i = 0; i < 3; ++i)
    calls.push_back(std::async(std::launch::async, [this] {
      return peer->post("/__dev/hands/call", bj::object{{"tool", "x"}});
    }));
  for (auto& c : calls) EXPECT_EQ(c.get().at("output"), "done");
  EXPECT_EQ(most.load(), 3);
  EXPECT_EQ(record->state->snapshot().status, LinkStatus::online);
  EXPECT_EQ(peer->requests("/api/hands").size(), 1u) << "the link never dropped";
}

TEST_F(LinkPeer, EachCloseCodeLeadsToItsStateAndTheLinkComesBackWhereItShould) {
  struct Case {
    bj::value code;
    LinkStatus status;
    std::string detail;  // the detail, or the cause of the reconnect sentence
    bool retries;
  };
  const std::vector<Case> cases{
      {4400, LinkStatus::offline, "云端不认这台电脑的握手（版本太老？）", false},
      {4401, LinkStatus::signed_out, "登录过期了，重新登录 Tovix", false},
      {4404, LinkStatus::refused, "你的空间把「设备」关了：去 设置 → 功能 打开", false},
      {4409, LinkStatus::offline, "被这台电脑的另一条连接顶掉了", true},
      {4403, LinkStatus::offline, "云端关了连接", true},
      {4000, LinkStatus::offline, "云端关了连接", true},
      {1000, LinkStatus::offline, "云端关了连接", true},
      {nullptr, LinkStatus::offline, "云端关了连接", true},
  };
  sign_in();
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(json::write(c.code));
    ASSERT_TRUE(wait_online());
    peer->post("/__dev/hands/close", bj::object{{"code", c.code}});
    std::string expected = c.retries ? reconnect_detail(c.detail, fast.first_backoff) : c.detail;
    ASSERT_TRUE(wait_for([&](const HandState& s) { return s.status == c.status && s.detail == expected; }));
    if (c.retries) continue;
    // Parked: no new handshake until the link is told to start over.
    auto before = peer->requests("/api/hands").size();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(peer->requests("/api/hands").size(), before);
    record->restart.raise();
  }
  ASSERT_TRUE(wait_online());
}

TEST_F(LinkPeer, RefusedHandshakesLeadToTheirStates) {
  struct Case {
    int status;
    LinkStatus state;
    std::string detail;
  };
  const std::vector<Case> cases{
      {401, LinkStatus::signed_out, "登录过期了，重新登录 Tovix"},
      {403, LinkStatus::signed_out, "登录过期了，重新登录 Tovix"},
      {404, LinkStatus::refused, "你的空间把「设备」关了：去 设置 → 功能 打开"},
      {500, LinkStatus::offline, "服务器拒了（HTTP 500），0 秒后重连"},
  };
  sign_in();
  start();
  ASSERT_TRUE(wait_online());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    peer->post("/__dev/hands/refuse", bj::object{{"status", c.status}});
    peer->post("/__dev/hands/drop", bj::object{});
    ASSERT_TRUE(wait_for([&](const HandState& s) { return s.status == c.state && s.detail == c.detail; }));
    peer->post("/__dev/hands/refuse", bj::object{{"status", nullptr}});
    if (c.state != LinkStatus::offline) record->restart.raise();
    ASSERT_TRUE(wait_online());
  }
}

TEST_F(LinkPeer, ASilentServerIsLeftWithinTheWatchdogWindowAndACutOneIsNoticed) {
  sign_in();
  start();
  ASSERT_TRUE(wait_online());
  peer->post("/__dev/hands/silence", bj::object{{"on", true}});
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_for([](const HandState& s) { return s.detail.starts_with("心跳断了，"); }, 3s));
  // The watchdog looks at each ping tick: more than the limit, less than limit + two periods.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, fast.silence_limit + 2 * fast.ping_period + 300ms);
  peer->post("/__dev/hands/silence", bj::object{{"on", false}});
  ASSERT_TRUE(wait_online());

  peer->post("/__dev/hands/drop", bj::object{});
  ASSERT_TRUE(
      wait_for([](const HandState& s) { return s.status == LinkStatus::offline && s.detail.starts_with("断了"); }));
  ASSERT_TRUE(wait_online());
}

TEST_F(LinkPeer, AnOversizedMessageEndsTheConnectionAndTheLinkReturns) {
  sign_in();
  start();
  ASSERT_TRUE(wait_online());
  std::string big(kMaxIncomingMessage + 1024, 'x');
  // The call itself is never answered (devcloud answers 502 when the link drops).
  auto pending = std::async(std::launch::async, [this, big] {
    cloud::HttpRequest r{.method = "POST", .url = peer->url() + "/__dev/hands/call"};
    r.body = json::write(bj::object{{"tool", "write_file"}, {"args", bj::object{{"content", big}}}});
    std::promise<int> status;
    session->client.fetch(std::move(r), {},
                          [&](Result<cloud::HttpResponse> res) { status.set_value(res ? res->head.status : 0); });
    return status.get_future().get();
  });
  ASSERT_TRUE(
      wait_for([](const HandState& s) { return s.status == LinkStatus::offline && s.detail.starts_with("断了（"); }));
  EXPECT_EQ(pending.get(), 502);
  ASSERT_TRUE(wait_online());
}

TEST_F(LinkPeer, SigningOutEndsTheCycleAndSigningInAgainComesBack) {
  sign_in();
  start();
  ASSERT_TRUE(wait_online());
  ASSERT_TRUE(block_on(cloud::api_post_json(session, "/auth/logout", bj::object{})));
  ASSERT_TRUE(wait_status(LinkStatus::signed_out));
  EXPECT_EQ(record->state->snapshot().detail, "");
  ASSERT_TRUE(wait_for([&](const HandState&) { return peer->get("/__dev/hands").at("connected") == false; }));
  sign_in();
  ASSERT_TRUE(wait_online());
}

TEST_F(LinkPeer, AKilledCloudShowsTheReconnectSentenceAndTheLinkReturnsWhenItIsBack) {
  sign_in();
  start();
  ASSERT_TRUE(wait_online());
  int port = peer->port();
  peer.reset();
  ASSERT_TRUE(wait_for([](const HandState& s) {
    return s.status == LinkStatus::offline && s.detail.find("秒后重连") != std::string::npos;
  }));
  // While it is down, every attempt fails to connect and says so.
  ASSERT_TRUE(wait_for([](const HandState& s) { return s.detail.starts_with("连不上（"); }));
  peer = DevcloudPeer::start({"--port", std::to_string(port), "--signed-in"});
  ASSERT_TRUE(peer);
  ASSERT_TRUE(wait_online());
}

}  // namespace
}  // namespace tovix::link
