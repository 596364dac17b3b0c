// The runner over the real local tools library, in a temporary allowed folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/json.hpp"
#include "link/hand_tools.hpp"
#include "link/runner.hpp"
#include "test_support/temp_dir.hpp"

namespace tovix::link {
namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

class HandRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.write("notes.txt", "第一行\nsecond line\n");
    hand = std::make_shared<handlib::Hand>();
    hand->root = root;
    install_runner_checks(*hand);
    hand->command_limit = std::chrono::seconds(20);
    RunnerServices services;
    services.local = hand_local_tools([this] { return hand; });
    runner = ToolRunner::create(std::make_shared<HandStateRecord>(), services);
  }
  bj::object run(std::string_view tool, bj::object args, bool approved = false) {
    bj::object call{{"type", "call"}, {"id", "c"}, {"tool", tool}, {"args", std::move(args)}};
    if (approved) call["approved"] = true;
    return runner->run_tool_call(call);
  }
  static std::string text(const bj::object& r, std::string_view key) {
    auto it = r.find(key);
    return it != r.end() && it->value().is_string() ? std::string(it->value().get_string()) : "";
  }

  tovix::testing::TempDir folder;
  const fs::path& root = folder.path;
  std::shared_ptr<handlib::Hand> hand;
  std::shared_ptr<ToolRunner> runner;
};

TEST_F(HandRoute, ReadFileReachesTheLocalTools) {
  auto r = run("read_file", {{"path", "notes.txt"}});
  ASSERT_TRUE(r.at("ok").as_bool()) << json::write(r);
  EXPECT_NE(text(r, "output").find("second line"), std::string::npos);
  r = run("read_file", {{"path", "/etc/hostname"}});
  EXPECT_FALSE(r.at("ok").as_bool());
  EXPECT_NE(text(r, "error").find("底下的东西"), std::string::npos) << json::write(r);
}

TEST_F(HandRoute, RiskyWritesWaitForApprovalAndRedLinesNeverRun) {
  auto r = run("write_file", {{"path", ".ssh/config"}, {"content", "Host x"}});
  EXPECT_EQ(text(r, "error"), "[要你批准] 写文件 .ssh/config：改 SSH 配置 / 密钥");
  EXPECT_FALSE(fs::exists(root / ".ssh/config"));
  r = run("write_file", {{"path", ".ssh/config"}, {"content", "Host x"}}, true);
  EXPECT_TRUE(r.at("ok").as_bool()) << json::write(r);

  r = run("run_command", {{"command", "rm -rf ~ " + root.string()}}, true);
  EXPECT_EQ(text(r, "error"), "[不许做] 这是红线（删根目录 / 家目录），批过也不执行");
  EXPECT_TRUE(fs::exists(root / "notes.txt"));

  r = run("run_command", {{"command", "echo 你好"}});
  EXPECT_TRUE(r.at("ok").as_bool()) << json::write(r);
  EXPECT_NE(text(r, "output").find("你好"), std::string::npos);
}

TEST_F(HandRoute, WithoutAHandTheRouteSaysSo) {
  RunnerServices services;
  services.local = hand_local_tools([] { return std::shared_ptr<handlib::Hand>(); });
  auto idle = ToolRunner::create(nullptr, services);
  bj::object call{{"type", "call"}, {"id", 1}, {"tool", "read_file"}, {"args", bj::object{{"path", "a"}}}};
  EXPECT_EQ(json::write(idle->run_tool_call(call)),
            R"({"type":"result","id":1,"ok":false,"error":"【没做成】这台电脑还没连上，本机工具现在用不了"})");
}

TEST_F(HandRoute, TheHandGetsTheRunnersChecks) {
  EXPECT_TRUE(hand->gate("写文件 a（1 字）？"));
  EXPECT_TRUE(hand->write_path_check("/home/u/.bashrc"));
  EXPECT_FALSE(hand->write_path_check("/home/u/readme.md"));
}

}  // namespace
}  // namespace tovix::link
