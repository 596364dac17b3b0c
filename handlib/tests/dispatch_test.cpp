#include <gtest/gtest.h>

#include "core/utf8.hpp"
#include "fixture.hpp"
#include "handlib/text.hpp"

using namespace tovix::handlib;
using namespace tovix::handlib::testing;
namespace bj = boost::json;

TEST(ToolList, DefinitionsInWireOrder) {
  Hand hand;
  auto list = hand_tool_list(hand);
  std::vector<std::string> names;
  for (auto& d : list) names.emplace_back(d.as_object().at("name").as_string());
  EXPECT_EQ(names,
            (std::vector<std::string>{"read_file", "send_file", "list_dir", "write_file", "run_command", "open"}));
  EXPECT_EQ(
      tovix::json::write(list[0]),
      R"({"name":"read_file","readonly":true,"description":"读这台电脑上的一个文本文件。路径相对于老板允许的那个目录。",)"
      R"("parameters":{"type":"object","properties":{"path":{"type":"string"}},"required":["path"]}})");
  EXPECT_EQ(tovix::json::write(list[2].at("parameters")),
            R"({"type":"object","properties":{"path":{"type":"string"}}})");  // nothing required
  EXPECT_EQ(
      tovix::json::write(list[4]),
      R"({"name":"run_command","timeout":330,"description":"在这台电脑上跑一条 shell 命令（在老板允许的那个目录里）。危险的会先问用户，别的直接做。",)"
      R"("parameters":{"type":"object","properties":{"command":{"type":"string"},"cwd":{"type":"string"}},"required":["command"]}})");
  EXPECT_FALSE(list[3].as_object().contains("readonly"));
  EXPECT_FALSE(list[3].as_object().contains("timeout"));
  for (auto& d : list) EXPECT_FALSE(d.as_object().contains("approval"));

  hand.print_agent_argv = std::vector<std::string>{"codex", "exec"};
  auto with_agent = hand_tool_list(hand);
  ASSERT_EQ(with_agent.size(), 7u);
  EXPECT_EQ(with_agent[6].at("name").as_string(), "code_task");
  EXPECT_EQ(with_agent[6].at("timeout").as_int64(), 1860);
}

TEST(Dispatch, ArgumentChecks) {
  TempDir t;
  t.write("a", "A");
  auto hand = make_hand(t.path);
  struct Case {
    bj::value message;
    std::string result;
  } cases[] = {
      {bj::object{{"type", "ping"}}, "(none)"},
      {bj::array{1}, "(none)"},
      {bj::object{{"type", "call"}, {"id", 7}, {"tool", "screen_look"}},
       R"({"type":"result","id":7,"ok":false,"error":"这台电脑上没有 screen_look"})"},
      {bj::object{{"type", "call"}, {"tool", "code_task"}, {"args", bj::object{{"prompt", "x"}}}},
       R"({"type":"result","id":null,"ok":false,"error":"这台电脑上没有 code_task"})"},
      {call("read_file", "x"), R"({"type":"result","id":1,"ok":false,"error":"参数不对：args 要是一个对象"})"},
      {call("read_file", bj::object{{"path", "a"}, {"_trace", 1}}),
       R"({"type":"result","id":1,"ok":true,"output":"A"})"},
      {call("read_file", bj::object{{"path", "a"}, {"mode", "r"}}),
       R"({"type":"result","id":1,"ok":false,"error":"参数不对：Hand.read_file() got an unexpected keyword argument 'mode'"})"},
      {call("write_file", nullptr),
       R"({"type":"result","id":1,"ok":false,"error":"参数不对：Hand.write_file() missing 2 required positional arguments: 'path' and 'content'"})"},
      {call("write_file", bj::object{{"path", "b"}}),
       R"({"type":"result","id":1,"ok":false,"error":"参数不对：Hand.write_file() missing 1 required positional argument: 'content'"})"},
      {call("run_command", bj::object{{"command", nullptr}}),
       R"({"type":"result","id":1,"ok":false,"error":"参数不对：command 要是字符串"})"},
      {call("read_file", bj::object{{"path", 5}}),
       R"({"type":"result","id":1,"ok":false,"error":"参数不对：path 要是字符串"})"},
      {call("read_file", bj::object{{"path", "a"}}, "x"), R"({"type":"result","id":"x","ok":true,"output":"A"})"},
      {call("read_file", bj::object{{"path", "a"}}, bj::object{{"k", 1}}),
       R"({"type":"result","id":{"k":1},"ok":true,"output":"A"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(*hand, c.message), c.result) << tovix::json::write(c.message);

  // Falsy args run with no arguments.
  for (bj::value falsy : {bj::value(nullptr), bj::value(0), bj::value(""), bj::value(bj::array{})})
    EXPECT_EQ(outcome(*hand, "list_dir", falsy).text, "a") << tovix::json::write(falsy);
  // cwd null: the allowed folder.
  EXPECT_EQ(outcome(*hand, "run_command", bj::object{{"command", "pwd"}, {"cwd", nullptr}}).text,
            "✓ 退出码 0\n" + t.path.string() + "\n");
}

TEST(Dispatch, SendFileTakesOnlyAStringPath) {
  TempDir t;
  t.write("a.txt", "hi");
  auto hand = make_hand(t.path);
  EXPECT_EQ(
      run(*hand, call("send_file", bj::object{{"path", "a.txt"}, {"extra", 1}})),
      R"({"type":"result","id":1,"ok":true,"output":"传了 a.txt（2 字节）","file":{"name":"a.txt","data":"aGk="}})");
  // A non-string path is the empty path: the folder itself, which is no file.
  EXPECT_EQ(outcome(*hand, "send_file", bj::object{{"path", 5}}).text, "没有这个文件：");
}

TEST(Dispatch, CodeTaskGetsTheCallIdText) {
  TempDir t;
  auto hand = make_hand(t.path);
  hand->print_agent_argv = std::vector<std::string>{"codex", "exec"};
  auto r = hand_dispatch_call(*hand, call("code_task", bj::object{{"prompt", "x"}}, 7));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->at("id").as_int64(), 7);
  EXPECT_FALSE(r->at("ok").as_bool());
}

TEST(HandText, Rules) {
  EXPECT_FALSE(json_truthy(nullptr));
  EXPECT_FALSE(json_truthy(0.0));
  EXPECT_TRUE(json_truthy(-1));
  EXPECT_FALSE(json_truthy(bj::object{}));
  EXPECT_EQ(json_to_py_text(nullptr), "None");
  EXPECT_EQ(json_to_py_text(true), "True");
  EXPECT_EQ(json_to_py_text(false), "False");
  EXPECT_EQ(json_to_py_text(7), "7");
  EXPECT_EQ(json_to_py_text(1.5), "1.5");
  EXPECT_EQ(json_to_py_text("s"), "s");
  EXPECT_EQ(json_to_py_text(bj::array{1, "a"}), R"([1,"a"])");
  EXPECT_EQ(crlf_to_lf("a\r\nb\rc\r\n"), "a\nb\rc\n");
}

TEST(HandText, CutKeepsTenThousandCharactersEachSide) {
  std::string exact;
  for (int i = 0; i < 20'000; ++i) exact += "你";
  EXPECT_EQ(hand_cut_text(exact), exact);
  std::string over = "😀" + exact;  // 20,001 characters, four-byte ones at the front
  std::string cut = hand_cut_text(over);
  EXPECT_EQ(tovix::utf8::count(cut), 20'000 + tovix::utf8::count(kCutMarker));
  EXPECT_TRUE(cut.starts_with("😀你"));
  EXPECT_EQ(cut.substr(tovix::utf8::first(cut, 10'000).size(), kCutMarker.size()), kCutMarker);
  EXPECT_TRUE(tovix::utf8::valid(cut));
}

TEST(HandText, IoErrorWording) {
  struct Case {
    int e;
    std::string text;
  } cases[] = {
      {ENOENT, "FileNotFoundError: [Errno 2] No such file or directory"},
      {EACCES, "PermissionError: [Errno 13] Permission denied"},
      {EPERM, "PermissionError: [Errno 1] Operation not permitted"},
      {EISDIR, "IsADirectoryError: [Errno 21] Is a directory"},
      {ENOTDIR, "NotADirectoryError: [Errno 20] Not a directory"},
      {EEXIST, "FileExistsError: [Errno 17] File exists"},
      {EPIPE, "BrokenPipeError: [Errno 32] Broken pipe"},
      {ETIMEDOUT, "TimeoutError: [Errno 110] Connection timed out"},
      {ENAMETOOLONG, "OSError: [Errno 36] File name too long"},
  };
  for (const auto& c : cases) EXPECT_EQ(hand_error_text({c.e, std::system_category()}), c.text);
}
