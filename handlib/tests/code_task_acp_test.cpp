// The coding task over the Agent Client Protocol, from the call message to the
// result message, with the user's answers coming back over the link.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <regex>

#include "acp_peers.hpp"
#include "core/json.hpp"
#include "handlib/code_task.hpp"

using namespace tovix::handlib;
using namespace tovix::handlib::acp_testing;
namespace bj = boost::json;
using tovix::json::write;

TEST(CodeTaskAcp, EditsInsideGrantedOutsideAskedOverTheLink) {
  Folder root, outside;
  fs::path proj = root.path / "proj";
  fs::create_directories(proj / "src");
  ASSERT_EQ(std::system(("git -C " + proj.string() + " init -q").c_str()), 0);
  AgentOnPath agent;

  fs::path record = root.path / "record.jsonl";
  bj::object scenario{
      {"record", record.string()},
      {"steps", bj::array{chunk("先看看，"), edit("t1", proj / "src/main.c", "改 main.c"), permission("t1"),
                          edit("t2", outside.path / "notes.txt", "改外面的 notes.txt"), permission("t2"),
                          edit("t3", proj / ".env", "改 .env"), permission("t3"), chunk("改好了。")}},
  };
  fs::path scenario_file = root.path / "scenario.json";
  std::ofstream(scenario_file) << write(scenario);

  TestHand th(root.path);
  th.hand->acp_agent_argv = std::vector<std::string>{"claude-agent-acp", scenario_file.string()};
  // The user allows the edit outside and refuses the one of the sensitive file.
  FakeCloud cloud(*th.hand, [](const std::string& what) { return what.find("notes.txt") != std::string::npos; });

  bj::value call = bj::object{{"type", "call"},
                              {"id", "call-42"},
                              {"tool", "code_task"},
                              {"args", bj::object{{"prompt", "把 main.c 里的错改掉"}, {"cwd", "proj"}}}};
  auto result = hand_dispatch_call(*th.hand, call);
  ASSERT_TRUE(result);
  std::string output = "✓ claude-agent-acp（ACP）结束：end_turn\n改了这些文件：\n- " + (proj / "src/main.c").string() +
                       "\n- " + (outside.path / "notes.txt").string() + "\n没批的：\n- 改 .env\n\n先看看，改好了。";
  EXPECT_EQ(write(*result), write(bj::object{{"type", "result"}, {"id", "call-42"}, {"ok", true}, {"output", output}}));

  // The job itself was approved through the gate.
  EXPECT_EQ(th.questions(), (std::vector<std::string>{"把这件写代码的活交给 claude-agent-acp（在 " + proj.string() +
                                                      "）：把 main.c 里的错改掉"}));
  // Only the edits that are not plainly inside and harmless went to the user.
  auto asks = cloud.sent("ask");
  ASSERT_EQ(asks.size(), 2u);
  EXPECT_EQ(asks[0].at("id").as_string(), "call-42");
  EXPECT_TRUE(std::regex_match(std::string(asks[0].at("ask").as_string()), std::regex("[0-9a-f]{12}")));
  EXPECT_EQ(asks[0].at("what").as_string(), "claude-agent-acp 要做的事：改外面的 notes.txt");
  EXPECT_EQ(asks[1].at("what").as_string(), "claude-agent-acp 要做的事：改 .env");
  // Three edits announced at once: one progress note.
  auto progress = cloud.sent("progress");
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(write(progress[0]), R"({"type":"progress","id":"call-42","text":"改 main.c"})");

  // What the agent was told.
  std::vector<std::string> outcomes, cwds;
  for (auto& e : read_record(record)) {
    if (auto* p = e.as_object().if_contains("permission")) outcomes.push_back(write(p->at("outcome")));
    if (e.as_object().contains("request") && e.at("request") == "session/new")
      cwds.emplace_back(e.at("params").at("cwd").as_string());
  }
  EXPECT_EQ(outcomes, (std::vector<std::string>{R"({"outcome":"selected","optionId":"allow"})",
                                                R"({"outcome":"selected","optionId":"allow"})",
                                                R"({"outcome":"selected","optionId":"reject"})"}));
  EXPECT_EQ(cwds, (std::vector<std::string>{proj.string()}));
  EXPECT_TRUE(th.hand->pending_asks.size() == 0);
}

TEST(CodeTaskAcp, EndingsInTheFirstLine) {
  Folder root;
  struct Case {
    const char* what;
    bj::object scenario;
    std::string output;
  } cases[] = {
      {"done", {}, "✓ node（ACP）结束：end_turn\n\n"},
      {"other stop reason",
       {{"on",
         bj::object{{"session/prompt", bj::array{bj::object{{"reply", bj::object{{"stopReason", "cancelled"}}}}}}}}},
       "✗ node（ACP）结束：cancelled\n\n"},
      {"no stop reason",
       {{"on", bj::object{{"session/prompt", bj::array{bj::object{{"reply", 5}}}}}}},
       "✗ node（ACP）结束：没说\n\n"},
      {"crash",
       {{"on", bj::object{{"session/prompt", bj::array{bj::object{{"exit", 1}}}}}}},
       "✗ node（ACP）结束：出错：session/prompt：agent 进程退出了\n\n"},
  };
  for (auto& c : cases) {
    TestHand th(root.path);
    th.hand->acp_agent_argv = raw_agent(root.path, c.scenario);
    // With both command lines the protocol one is used.
    th.hand->print_agent_argv = std::vector<std::string>{"no-such-print-agent"};
    auto out = code_task(*th.hand, "x", "", "c", test_limits());
    ASSERT_TRUE(out) << c.what << ": " << out.error();
    EXPECT_EQ(*out, c.output) << c.what;
  }
}

TEST(CodeTaskAcp, Refusals) {
  Folder root;
  TestHand th(root.path);
  th.hand->acp_agent_argv = std::vector<std::string>{"no-such-acp-agent"};
  EXPECT_EQ(code_task(*th.hand, "x", "", "c").error(), "FileNotFoundError: [Errno 2] No such file or directory");
  EXPECT_EQ(code_task(*th.hand, "x", "/etc", "c").error(), "只能碰 " + root.path.string() + " 底下的东西");
  th.log->answer = false;
  EXPECT_EQ(code_task(*th.hand, "x", "", "c").error(), "老板在电脑上拒绝了");
}
