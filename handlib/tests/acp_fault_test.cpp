// The client against a fake agent that misbehaves in the ways a library-based
// agent never does; every fault ends the job with a clear reason or is ignored.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <future>

#include "acp_peers.hpp"
#include "core/json.hpp"
#include "handlib/acp.hpp"

using namespace tovix::handlib;
using namespace tovix::handlib::acp_testing;
namespace bj = boost::json;
using namespace std::chrono_literals;

namespace {

// Step that makes the agent write this text as a line exactly as given, so it can be bad JSON or
// carry the wrong id.
bj::object raw(std::string_view line) { return {{"raw", line}}; }
// Step that answers the current request properly; unlike raw, the test does not spell out the id,
// only the result.
bj::object reply(bj::value v) { return {{"reply", std::move(v)}}; }

// What one run leaves behind: how the job ended, what the agent read, and the task state the
// client filled in.
struct Played {
  std::string reason;
  std::vector<std::string> received;  // the lines the agent got from us
  CodeTaskState task;
};

// Runs one whole job against the raw agent: start, acp_run_job, end, then read back what the agent
// recorded. The scenario is taken by value because the record path is added to it, which leaves
// the caller's copy alone.
Played play(const Folder& f, bj::object scenario, const CodeTaskLimits& limits = test_limits()) {
  fs::path record = f.path / "received.jsonl";
  // The table plays all its cases in one folder, so lines from the case before must not be found
  // in this one.
  fs::remove(record);
  scenario["record"] = record.string();
  TestHand th(f.path);
  Played p{"", {}, CodeTaskState{"call-9", std::nullopt}};
  // The task only borrows the Hand; th owns it and lives until this function returns.
  p.task.hand = th.hand.get();
  p.task.agent_name = "raw";
  p.task.working_folder = f.path;
  auto session = AcpSession::start(raw_agent(f.path, scenario), f.path);
  EXPECT_TRUE(session);
  // EXPECT_TRUE does not leave the function, so this return keeps a failed start from being
  // dereferenced below.
  if (!session) return p;
  // The prompt text is fixed here; the expected session/prompt lines in the table repeat it
  // character for character.
  p.reason = acp_run_job(**session, p.task, "改一下", limits);
  (*session)->end(limits.agent_grace);
  // Read only after end(), when the agent can no longer be adding lines to its record.
  std::ifstream in(record);
  for (std::string line; std::getline(in, line);) p.received.push_back(line);
  // th is destroyed on return while p goes on to the caller, so the borrowed pointer is cleared
  // first.
  p.task.hand = nullptr;
  return p;
}

// Compares whole lines, so key order, spacing and the type of an id all count: an id of 7 is not
// the same as "7".
bool has_line(const std::vector<std::string>& lines, std::string_view want) {
  for (const auto& l : lines)
    if (l == want) return true;
  return false;
}

// Looser than has_line: it finds a request by its method whatever its id and params are.
bool has_method(const std::vector<std::string>& lines, std::string_view method) {
  // Relies on the client writing compact JSON with no space after the colon. The closing quote
  // keeps "session/new" from also matching a longer method name that starts the same way.
  std::string key = "\"method\":\"" + std::string(method) + "\"";
  for (const auto& l : lines)
    if (l.find(key) != std::string::npos) return true;
  return false;
}

}  // namespace

// Each case replaces the agent's behaviour at one point and leaves the other requests to its
// normal answers; that is why many cases script only initialize and still expect "end_turn". The
// client numbers its requests 1, 2 and 3 for initialize, session/new and session/prompt, and the
// scripted raw lines depend on those numbers: an error with id "1" or 99 must be passed over,
// while a result with id 1.0 answers request 1.
TEST(AcpFaults, Table) {
  Folder f;
  struct Case {
    const char* what;
    bj::object scenario;
    // Compared exactly, also when empty: a prompt result of 5 instead of an object ends the job
    // with "" and no error text. Errors start with 出错 and name the request that failed.
    std::string reason;
    // A subset check: other lines may have been written too, and an empty list means only the
    // reason is tested.
    std::vector<std::string> lines_sent;  // exact lines we must have written
  } cases[] = {
      {"log text between protocol lines",
       {{"start", bj::array{raw("fake agent 0.1 starting"), raw("")}},
        {"on", bj::object{{"initialize", bj::array{raw("log: initialising"), raw("   "), raw("\r"),
                                                   reply(bj::object{{"protocolVersion", 1}})}}}}},
       "end_turn",
       {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":1,"clientCapabilities":{"fs":{"readTextFile":false,"writeTextFile":false},"terminal":false}}})",
        R"({"jsonrpc":"2.0","id":2,"method":"session/new","params":{"cwd":")" + f.path.string() +
            R"(","mcpServers":[]}})",
        R"({"jsonrpc":"2.0","id":3,"method":"session/prompt","params":{"sessionId":"raw-1","prompt":[{"type":"text","text":"改一下"}]}})"}},
      {"a string id does not match, 1.0 does",
       {{"on", bj::object{{"initialize", bj::array{raw(R"({"jsonrpc":"2.0","id":"1","error":{"message":"wrong id"}})"),
                                                   raw(R"({"jsonrpc":"2.0","id":1.0,"result":{}})")}}}}},
       "end_turn",
       {}},
      {"garbage, other ids and other notifications are skipped",
       {{"on", bj::object{{"initialize", bj::array{raw("{not json"), raw("[1,2]"), raw(R"("text")"), raw("null"),
                                                   raw("42"), raw(R"({"jsonrpc":"2.0","id":1)"),
                                                   raw(R"({"jsonrpc":"2.0","id":99,"error":{"message":"x"}})"),
                                                   raw(R"({"jsonrpc":"2.0","id":null,"error":{"message":"x"}})"),
                                                   raw(R"({"jsonrpc":"2.0","method":"x/notice","params":{}})"),
                                                   raw(R"({"jsonrpc":"2.0","method":null,"id":1,"result":{}})")}}}}},
       "end_turn",
       {}},
      {"methods we do not offer get -32601 and the wait goes on",
       {{"on",
         bj::object{
             {"session/new",
              bj::array{raw(R"({"jsonrpc":"2.0","id":7,"method":"fs/read_text_file","params":{"path":"/etc/passwd"}})"),
                        raw(R"({"jsonrpc":"2.0","id":"t-1","method":"terminal/create","params":{}})"),
                        raw(R"({"jsonrpc":"2.0","id":8,"method":5})"), reply(bj::object{{"sessionId", 12}})}}}}},
       "end_turn",
       {R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"不支持 fs/read_text_file"}})",
        R"({"jsonrpc":"2.0","id":"t-1","error":{"code":-32601,"message":"不支持 terminal/create"}})",
        R"({"jsonrpc":"2.0","id":8,"error":{"code":-32601,"message":"不支持 5"}})",
        // The session id is passed on whatever its type.
        R"({"jsonrpc":"2.0","id":3,"method":"session/prompt","params":{"sessionId":12,"prompt":[{"type":"text","text":"改一下"}]}})"}},
      {"permission replies carry the request's id; an option without id gives null",
       {{"on",
         bj::object{
             {"session/prompt",
              bj::array{
                  raw(R"({"jsonrpc":"2.0","id":"perm-1","method":"session/request_permission","params":{"toolCall":{"kind":"think"},"options":[{"kind":"allow_once"}]}})"),
                  raw(R"({"jsonrpc":"2.0","method":"session/request_permission","params":{"toolCall":{"kind":"read"},"options":"none"}})"),
                  bj::object{{"awaitLines", 5}},  // three requests, two replies
                  reply(bj::object{{"stopReason", "end_turn"}})}}}}},
       "end_turn",
       {R"({"jsonrpc":"2.0","id":"perm-1","result":{"outcome":{"outcome":"selected","optionId":null}}})",
        R"({"jsonrpc":"2.0","id":null,"result":{"outcome":{"outcome":"cancelled"}}})"}},
      {"crash in the middle of the prompt",
       {{"on", bj::object{{"session/prompt", bj::array{bj::object{{"exit", 3}}}}}}},
       "出错：session/prompt：agent 进程退出了",
       {}},
      {"error response",
       {{"on", bj::object{{"session/new",
                           bj::array{bj::object{{"error", bj::object{{"code", -32000}, {"message", "没登录"}}}}}}}}},
       "出错：session/new：没登录",
       {}},
      {"error with an empty message",
       {{"on",
         bj::object{{"session/new", bj::array{bj::object{{"error", bj::object{{"code", 1}, {"message", ""}}}}}}}}},
       "出错：session/new：",
       {}},
      {"error that is no object",
       {{"on", bj::object{{"session/new", bj::array{bj::object{{"error", "坏了"}}}}}}},
       "出错：session/new：坏了",
       {}},
      {"error without message",
       {{"on", bj::object{{"session/new", bj::array{bj::object{{"error", bj::object{{"code", 2}}}}}}}}},
       R"(出错：session/new：{"code":2})",
       {}},
      {"session/new without sessionId",
       {{"on", bj::object{{"session/new", bj::array{reply(bj::object{{"id", "s"}})}}}}},
       "出错：session/new 没给 sessionId",
       {}},
      {"a result that is no object", {{"on", bj::object{{"session/prompt", bj::array{reply(5)}}}}}, "", {}},
      {"an overlong line is skipped whole",
       // Read whole, the line would fail the request.
       {{"on",
         bj::object{{"initialize", bj::array{bj::object{{"part", R"({"jsonrpc":"2.0","id":1,"error":{"message":")"}},
                                             bj::object{{"flood", kAcpMaxLine}}, raw(R"("}})"),
                                             reply(bj::object{{"protocolVersion", 1}})}}}}},
       "end_turn",
       {}},
  };
  for (auto& c : cases) {
    auto p = play(f, c.scenario);
    EXPECT_EQ(p.reason, c.reason) << c.what;
    // Everything received is joined into one text so that a failed check shows what came in place
    // of the missing line.
    std::string all;
    for (const auto& l : p.received) all += l + "\n";
    for (const auto& line : c.lines_sent)
      EXPECT_TRUE(has_line(p.received, line)) << c.what << "\nmissing: " << line << "\nreceived:\n" << all;
  }
}

TEST(AcpFaults, SilentAgentsAreGivenUp) {
  // Both wait out the 1-second limit at the same time.
  Folder silent, endless;
  // launch::async forces a thread of its own; with the default policy the call might be put off
  // until get(), and the two waits would run one after the other.
  auto a = std::async(std::launch::async, [&] {
    // An empty step list for initialize: the agent reads the request and says nothing.
    return play(silent, bj::object{{"on", bj::object{{"initialize", bj::array{}}}}}, test_limits(1));
  });
  auto b = std::async(std::launch::async, [&] {
    // Here output keeps coming but never forms an answer. The limit must run from the request and
    // not start again with each read, or this job would never end.
    return play(endless, bj::object{{"on", bj::object{{"initialize", bj::array{bj::object{{"flood", -1}}}}}}},
                test_limits(1));
  });
  auto pa = a.get(), pb = b.get();
  // The reason names the request and its limit, so the 1 here is the value given to test_limits.
  EXPECT_EQ(pa.reason, "出错：initialize 1 秒没回");
  EXPECT_EQ(pb.reason, "出错：initialize 1 秒没回");
  // Nothing after a failed step.
  EXPECT_EQ(pa.received.size(), 1u);
  // The single recorded line is the initialize request; having timed out there, the client must
  // not go on to open a session.
  EXPECT_FALSE(has_method(pa.received, "session/new"));
}

// The agent exits at once without reading, so the first write fails with EPIPE, which is errno 32
// on Linux. The failure has to come back as the job's reason; SIGPIPE with its default action
// would kill the whole test program.
TEST(AcpFaults, WritingToAnAgentThatHasGone) {
  Folder f;
  fs::path pid_file = f.path / "pid";
  auto session = AcpSession::start(
      raw_agent(f.path, bj::object{{"pidFile", pid_file.string()}, {"start", bj::array{bj::object{{"exit", 0}}}}}),
      f.path);
  ASSERT_TRUE(session);
  auto deadline = std::chrono::steady_clock::now() + 10s;
  // Waits until the process is gone, because a write made while the agent still lives could
  // succeed and the job would then fail for another reason. The deadline keeps the loop from
  // hanging.
  while (!process_gone((*session)->pid()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  CodeTaskState task{"c", std::nullopt};
  task.working_folder = f.path;
  EXPECT_EQ(acp_run_job(**session, task, "x", test_limits()), "出错：[Errno 32] Broken pipe");
}

// Shows how end() goes from SIGTERM to SIGKILL, and that it reaps the child.
TEST(AcpFaults, EndingAnAgent) {
  struct Case {
    const char* what;
    bool ignores_sigterm;
    // The signal that must have ended the process, as reported in its exit status.
    int signal;
  } cases[] = {{"ends on SIGTERM", false, SIGTERM}, {"ignores SIGTERM: killed after the grace period", true, SIGKILL}};
  for (const auto& c : cases) {
    Folder f;
    fs::path pid_file = f.path / "pid";
    // stayAfterEof keeps the agent running when its input closes, so that only a signal can end
    // it.
    bj::object scenario{{"stayAfterEof", true}, {"ignoreSigterm", c.ignores_sigterm}, {"pidFile", pid_file.string()}};
    auto session = AcpSession::start(raw_agent(f.path, scenario), f.path);
    ASSERT_TRUE(session);
    CodeTaskState task{"c", std::nullopt};
    task.working_folder = f.path;
    EXPECT_EQ(acp_run_job(**session, task, "x", test_limits()), "end_turn") << c.what;
    auto begun = std::chrono::steady_clock::now();
    auto status = (*session)->end(300ms);
    auto took = std::chrono::steady_clock::now() - begun;
    EXPECT_EQ(status.signal, c.signal) << c.what;
    // Only the stubborn agent has to use up the grace period; the other may end as soon as SIGTERM
    // arrives.
    if (c.ignores_sigterm) {
      EXPECT_GE(took, 300ms) << c.what;
    }
    // Far above the 300 ms grace, to leave room for a slow machine while still catching an end()
    // that hangs.
    EXPECT_LT(took, 3s) << c.what;
    std::string pid;
    // The pid comes from the agent's own file, so the check below looks at the process that really
    // played the scenario.
    std::ifstream(pid_file) >> pid;
    EXPECT_TRUE(process_gone(std::stoi(pid))) << c.what << ": the agent is left as a process or zombie";
    // By now there is no child left to wait for, so the same status has to come from what the
    // first call learned.
    EXPECT_EQ((*session)->end(300ms), status);  // a second end changes nothing
  }
}
