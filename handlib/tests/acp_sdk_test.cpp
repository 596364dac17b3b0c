// The client against a fake agent built on the protocol's reference library:
// the library checks every message we send, so these runs prove the wire format.
#include <gtest/gtest.h>

#include "acp_peers.hpp"
#include "core/json.hpp"
#include "handlib/acp.hpp"

using namespace tovix::handlib;
using namespace tovix::handlib::acp_testing;
namespace bj = boost::json;
using tovix::json::write;

namespace {

// The result of one run: the job's reason, the task state the client filled in, and the agent's
// record as parsed JSON.
struct Run {
  std::string reason;
  CodeTaskState task;
  std::vector<bj::value> record;
};

// Plays the scenario against the library-based agent in `folder` with the
// prompt, answering the user's questions through the Hand's gate.
Run play(TestHand& th, const fs::path& folder, bj::object scenario, std::string_view prompt = "做点什么") {
  // Each test plays once in a folder of its own, so there is no earlier record to clear.
  fs::path record = folder / "record.jsonl";
  scenario["record"] = record.string();
  Run run{"", CodeTaskState{"call-1", std::nullopt}, {}};
  // Borrowed from the caller's TestHand, which outlives the returned Run; that is why the pointer
  // may stay set.
  run.task.hand = th.hand.get();
  // This name opens each question put to the user, as in "node 要做的事：改 d".
  run.task.agent_name = "node";
  run.task.working_folder = folder;
  auto session = AcpSession::start(sdk_agent(folder, scenario), folder);
  // gtest evaluates the streamed message only when the check fails, so error() is not called on a
  // session that started.
  EXPECT_TRUE(session) << session.error().message();
  if (!session) return run;
  // Uses the default limits and not the short test ones, since no scenario here is about
  // time-outs.
  run.reason = acp_run_job(**session, run.task, prompt, CodeTaskLimits{});
  (*session)->end(std::chrono::seconds(5));
  // Read after end(), when the agent has finished its record.
  run.record = read_record(record);
  return run;
}

// Picks the entries that have this key and returns their values as JSON text, in the order
// recorded. Entries of other kinds are passed over, so "permission" gives one outcome for each
// question the agent asked.
std::vector<std::string> recorded(const std::vector<bj::value>& record, std::string_view key) {
  std::vector<std::string> out;
  for (const auto& e : record)
    if (const bj::value* v = e.as_object().if_contains(key)) out.push_back(write(*v));
  return out;
}

}  // namespace

// An empty scenario, so the agent gives its standard answers and its record holds just the three
// requests as the library understood them.
TEST(AcpSdk, RequestsInTheLibrarysOwnFormat) {
  Folder f;
  TestHand th(f.path);
  // A prompt that looks like an option and spans lines reaches the agent unchanged.
  std::string prompt = "--force\n把 README 翻成英文 \"引号\"";
  auto run = play(th, f.path, bj::object{}, prompt);
  EXPECT_EQ(run.reason, "end_turn");
  // ASSERT and not EXPECT, because the indexes 0 to 2 below are unchecked.
  ASSERT_EQ(run.record.size(), 3u);
  const auto& init = run.record[0].at("params").as_object();
  EXPECT_EQ(run.record[0].at("request").as_string(), "initialize");
  EXPECT_EQ(init.at("protocolVersion").as_int64(), 1);
  // Compared as text, so an extra capability or another key order fails as well.
  EXPECT_EQ(write(init.at("clientCapabilities").at("fs")), R"({"readTextFile":false,"writeTextFile":false})");
  EXPECT_EQ(init.at("clientCapabilities").at("terminal").as_bool(), false);
  EXPECT_EQ(write(run.record[1]),
            write(bj::object{{"request", "session/new"},
                             {"params", bj::object{{"cwd", f.path.string()}, {"mcpServers", bj::array{}}}}}));
  const auto& turn = run.record[2].at("params").as_object();
  // The id the agent handed out in its session/new answer, which the client must send back.
  EXPECT_EQ(turn.at("sessionId").as_string(), "sess-1");
  // One prompt gives one text block, even when it spans lines.
  ASSERT_EQ(turn.at("prompt").as_array().size(), 1u);
  EXPECT_EQ(turn.at("prompt").at(0).at("type").as_string(), "text");
  EXPECT_EQ(turn.at("prompt").at(0).at("text").as_string(), prompt);
}

// Plays one long prompt turn and then checks what the client kept of it. Only text from
// agent_message_chunk belongs to the reply; thoughts and images do not. Files are collected from
// edit calls, and a refusal takes them back.
TEST(AcpSdk, UpdatesGiveReplyAndChangedFiles) {
  // The second folder lies outside the working folder, so edits in it have to be put to the user.
  Folder f, outside;
  TestHand th(f.path);
  // The user says no to everything, which makes both t4 and t5 refused.
  th.log->answer = false;
  std::string a = (f.path / "a.txt").string(), b = (f.path / "src/b.cpp").string();
  std::string d = (outside.path / "d.txt").string(), e = (outside.path / "e.txt").string();
  bj::array options{bj::object{{"optionId", "yes"}, {"name", "Yes"}, {"kind", "allow_once"}},
                    bj::object{{"optionId", "no"}, {"name", "No"}, {"kind", "reject_once"}}};
  // Sends just the toolCallId. Title, kind and locations are absent, so the client has to take
  // them from the tool_call it saw earlier under the same id.
  auto ask = [&](std::string_view id) {
    return bj::object{{"permission", bj::object{{"toolCall", bj::object{{"toolCallId", id}}}, {"options", options}}}};
  };
  bj::object scenario{
      {"steps",
       bj::array{
           chunk("Hel"),
           update_step(
               {{"sessionUpdate", "agent_thought_chunk"}, {"content", bj::object{{"type", "text"}, {"text", "想"}}}}),
           chunk("lo，"),
           update_step({{"sessionUpdate", "agent_message_chunk"},
                        {"content", bj::object{{"type", "image"}, {"data", "AA=="}, {"mimeType", "image/png"}}}}),
           tool_call("t1", "edit", {a, b}, "改两个文件"),
           tool_call("t2", "read", {(f.path / "c.txt").string()}, "读 c.txt"),
           tool_call("t3", "edit", {a}, "再改 a"),  // listed once
           update_step({{"sessionUpdate", "tool_call_update"}, {"toolCallId", "t1"}, {"status", "completed"}}),
           // Refused edits change nothing: their files are withdrawn
           // unless an edit that was not refused reported them too.
           tool_call("t4", "edit", {d}, "改 d"),
           ask("t4"),
           tool_call("t5", "edit", {e, a}, "改 e 和 a"),
           ask("t5"),
           // A method we do not offer is refused and the prompt goes on.
           bj::object{{"request", bj::object{{"method", "fs/read_text_file"},
                                             {"params", bj::object{{"sessionId", "sess-1"}, {"path", a}}}}}},
           chunk("好了"),
       }},
      {"stopReason", "cancelled"},
      // Sent after the answer: never read.
      {"after", bj::array{chunk("太晚了").at("update")}},
  };
  auto run = play(th, f.path, scenario);
  // The agent's own stop reason comes through unchanged.
  EXPECT_EQ(run.reason, "cancelled");
  // "Hel", "lo，" and "好了" join up, with nothing from the thought, the image or the late chunk
  // between or after them.
  std::string reply;
  for (auto& c : run.task.reply_chunks) reply += c;
  EXPECT_EQ(reply, "Hello，好了");
  // t1 reports a and b, t3 repeats a, and the read in t2 adds nothing. Refusing t4 withdraws d;
  // refusing t5 withdraws e but not a, which t1 and t3 still vouch for. What remains keeps the
  // order of first report.
  EXPECT_EQ(run.task.changed_files, (std::vector<std::string>{a, b}));
  EXPECT_EQ(recorded(run.record, "error"),
            (std::vector<std::string>{R"({"code":-32601,"message":"不支持 fs/read_text_file"})"}));
  // The later tool_call_update for t1 carried only a status, and must not wipe or alter what the
  // first call said.
  EXPECT_EQ(write(run.task.tool_calls.at("t1")),
            write(bj::object{{"kind", "edit"},
                             {"locations", bj::array{bj::object{{"path", a}}, bj::object{{"path", b}}}},
                             {"title", "改两个文件"}}));
  // The calls t1 to t3 came without a permission request, so the user hears only of t4 and t5.
  EXPECT_EQ(th.questions(), (std::vector<std::string>{"node 要做的事：改 d", "node 要做的事：改 e 和 a"}));
  // Refused steps hold the bare title, without the opening words of the question.
  EXPECT_EQ(run.task.refused_steps, (std::vector<std::string>{"改 d", "改 e 和 a"}));
}

// One permission request per case, all in a single prompt. Reads, searches, thinking and edits
// that stay inside the folder are allowed without a question; the rest goes to the user. An
// allowed step picks the first allow_once, else allow_always; a refused one picks reject_once,
// else reject_always, else answers cancelled.
TEST(AcpSdk, PermissionDecisionsAndOptionPicks) {
  Folder f, outside;
  // Gives the link case a path that looks inside but resolves to the other folder.
  fs::create_directory_symlink(outside.path, f.path / "out");
  TestHand th(f.path);
  // The user says yes only to steps whose title asks for it.
  th.hand->gate = [log = th.log](const std::string& q) {
    // The same mutex that questions() takes, since this replaces the gate that did the locking.
    std::lock_guard lk(log->mu);
    log->questions.push_back(q);
    return q.find("[yes]") != std::string::npos;
  };
  // True means risky, so only this one file name forces a question although it lies inside the
  // folder.
  th.hand->write_path_check = [](const std::string& p) { return p.ends_with("risky.sh"); };

  auto opt = [](std::string_view id, std::string_view kind) {
    return bj::object{{"optionId", id}, {"name", id}, {"kind", kind}};
  };
  // With the full set, "ao" in an expected outcome means allowed and "ro" means refused.
  bj::array all{opt("ao", "allow_once"), opt("aa", "allow_always"), opt("ro", "reject_once"),
                opt("ra", "reject_always")};
  auto in = [&](std::string_view rel) { return bj::value((f.path / rel).string()); };
  auto call = [](std::string_view id, std::string_view kind, bj::array paths, std::string_view title) {
    bj::array locations;
    for (auto& p : paths) locations.push_back(bj::object{{"path", p}});
    bj::object c{{"toolCallId", id}, {"title", title}, {"locations", std::move(locations)}};
    // An empty kind is left out of the message altogether, while an empty title is still sent as
    // "". The last fallback, 做一件事, needs both cases.
    if (!kind.empty()) c["kind"] = kind;
    return c;
  };
  // The opening "node 要做的事：" is 10 characters, so a question cut at 500 has room for 490 of these
  // 600. The count is in characters, not bytes: the opening alone takes 20 bytes in UTF-8. The
  // list of refused steps keeps the title whole.
  std::string long_title(600, 'x');
  std::string upper = f.path.string();
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    const char* what;
    bj::object tool_call;
    bj::array options;
    // Compared as text with the key order outcome, optionId.
    std::string outcome;   // the outcome object we answer
    std::string question;  // put to the user, "" when none
    bool refused;
  } cases[] = {
      {"think: first allow_once",
       call("p1", "think", {}, "想想"),
       {opt("aa", "allow_always"), opt("ao1", "allow_once"), opt("ao2", "allow_once")},
       R"({"outcome":"selected","optionId":"ao1"})",
       "",
       false},
      {"read", call("p2", "read", {"/etc/passwd"}, "读"), all, R"({"outcome":"selected","optionId":"ao"})", "", false},
      {"search", call("p3", "search", {}, "找"), all, R"({"outcome":"selected","optionId":"ao"})", "", false},
      {"edit inside, not yet there", call("p4", "edit", {in("src/new.txt")}, "新文件"), all,
       R"({"outcome":"selected","optionId":"ao"})", "", false},
      {"edit relative to the folder", call("p5", "edit", {"docs/x.md"}, "相对"), all,
       R"({"outcome":"selected","optionId":"ao"})", "", false},
      {"edit with one path outside", call("p6", "edit", {in("a.txt"), (outside.path / "x").string()}, "两个 [yes]"),
       all, R"({"outcome":"selected","optionId":"ao"})", "node 要做的事：两个 [yes]", false},
      {"edit without locations", call("p7", "edit", {}, "空的"), all, R"({"outcome":"selected","optionId":"ro"})",
       "node 要做的事：空的", true},
      {"edit in the folder spelt in other case", call("p8", "edit", {upper + "/a.txt"}, "大小写"), all,
       R"({"outcome":"selected","optionId":"ro"})", "node 要做的事：大小写", true},
      {"edit of a sensitive file", call("p9", "edit", {in("config/.env")}, "改 env"), all,
       R"({"outcome":"selected","optionId":"ro"})", "node 要做的事：改 env", true},
      {"edit through a link that leads out", call("p10", "edit", {in("out/x.txt")}, "链接"), all,
       R"({"outcome":"selected","optionId":"ro"})", "node 要做的事：链接", true},
      {"edit the write-path check finds risky", call("p11", "edit", {in("risky.sh")}, "危险"), all,
       R"({"outcome":"selected","optionId":"ro"})", "node 要做的事：危险", true},
      {"refused, only reject_always",
       call("p12", "execute", {}, "跑测试"),
       {opt("ao", "allow_once"), opt("ra", "reject_always")},
       R"({"outcome":"selected","optionId":"ra"})",
       "node 要做的事：跑测试",
       true},
      {"refused, no reject option",
       call("p13", "execute", {}, "跑"),
       {opt("ao", "allow_once"), opt("aa", "allow_always")},
       R"({"outcome":"cancelled"})",
       "node 要做的事：跑",
       true},
      {"allowed, only allow_always",
       call("p14", "execute", {}, "跑 [yes]"),
       {opt("aa", "allow_always"), opt("ro", "reject_once")},
       R"({"outcome":"selected","optionId":"aa"})",
       "node 要做的事：跑 [yes]",
       false},
      {"no title: the kind", call("p15", "fetch", {}, ""), all, R"({"outcome":"selected","optionId":"ro"})",
       "node 要做的事：fetch", true},
      {"neither title nor kind", call("p16", "", {}, ""), all, R"({"outcome":"selected","optionId":"ro"})",
       "node 要做的事：做一件事", true},
      {"question cut to 500 characters", call("p17", "execute", {}, long_title), all,
       R"({"outcome":"selected","optionId":"ro"})", "node 要做的事：" + std::string(490, 'x'), true},
      // Known from an earlier tool_call: kind and locations come from the table.
      {"edit known from its tool_call", bj::object{{"toolCallId", "t-known"}}, all,
       R"({"outcome":"selected","optionId":"ao"})", "", false},
  };

  bj::array steps;
  // Must come before the cases: the last one sends only the id "t-known" and is allowed because
  // this call told the client it is an edit inside the folder.
  steps.push_back(tool_call("t-known", "edit", {in("lib/known.c")}, "改 known"));
  for (auto& c : cases)
    steps.push_back(bj::object{{"permission", bj::object{{"toolCall", c.tool_call}, {"options", c.options}}}});
  auto run = play(th, f.path, bj::object{{"steps", steps}});
  EXPECT_EQ(run.reason, "end_turn");

  auto outcomes = recorded(run.record, "permission");
  auto questions = th.questions();
  // The loop below pairs outcomes with cases by index, so a lost or extra answer has to stop the
  // test here.
  ASSERT_EQ(outcomes.size(), std::size(cases));
  std::vector<std::string> want_questions;
  std::size_t refused = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(outcomes[i], std::string(R"({"outcome":)") + cases[i].outcome + "}") << cases[i].what;
    if (!cases[i].question.empty()) want_questions.push_back(cases[i].question);
    // A bool adds 0 or 1, so this counts the refused cases.
    refused += cases[i].refused;
  }
  // Comparing the whole list also proves that the cases with an empty question asked nothing, and
  // that the order was kept.
  EXPECT_EQ(questions, want_questions);
  // Refused steps name their title, else their kind, else the generic step.
  std::vector<std::string> want_refused = {"空的",   "大小写", "改 env", "链接",     "危险",
                                           "跑测试", "跑",     "fetch",  "做一件事", long_title};
  // Checks the two hand-written sources against each other: ten names here, ten cases marked
  // refused. A new refused case needs an entry in both.
  EXPECT_EQ(want_refused.size(), refused);
  EXPECT_EQ(run.task.refused_steps, want_refused);
}
