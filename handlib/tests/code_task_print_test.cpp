// The coding task in print mode: a fake agent script on PATH, run in a real
// git repository, with git telling which files it changed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>

#include "acp_peers.hpp"
#include "handlib/code_task.hpp"

using namespace tovix::handlib;
using namespace tovix::handlib::acp_testing;
using namespace std::chrono_literals;

namespace {

void sh(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// PATH with a folder holding the fake agent as `claude` in front, restored at the end.
struct FakeAgentOnPath {
  Folder bin;
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  fs::path args_file = bin.path / "args";
  explicit FakeAgentOnPath(bool keep_system_path = true) {
    fs::create_symlink(peers_dir() / "print_agent.sh", bin.path / "claude");
    std::string path = bin.path.string() + (keep_system_path ? ":" + old_path : "");
    ::setenv("PATH", path.c_str(), 1);
    ::setenv("FAKE_AGENT_ARGS", args_file.c_str(), 1);
  }
  ~FakeAgentOnPath() {
    ::setenv("PATH", old_path.c_str(), 1);
    ::unsetenv("FAKE_AGENT_ARGS");
    ::unsetenv("FAKE_AGENT_DO");
  }
  void does(const std::string& shell_text) { ::setenv("FAKE_AGENT_DO", shell_text.c_str(), 1); }
  std::vector<std::string> args() const {
    std::ifstream in(args_file, std::ios::binary);
    std::vector<std::string> out;
    for (std::string a; std::getline(in, a, '\0');) out.push_back(a);
    return out;
  }
};

// A git repository with one committed file, a.txt.
void make_repo(const fs::path& dir) {
  fs::create_directories(dir);
  std::ofstream(dir / "a.txt") << "a\n";
  sh("git -C " + dir.string() + " init -q && git -C " + dir.string() + " add a.txt && git -C " + dir.string() +
     " -c user.name=t -c user.email=t@example.com commit -qm init");
}

struct PrintRun {
  Folder root;
  TestHand th{root.path};
  FakeAgentOnPath agent;
  PrintRun() { th.hand->print_agent_argv = std::vector<std::string>{"claude", "-p", "--output-format", "text"}; }
  ToolText run(std::string_view prompt, std::string_view cwd = "", const CodeTaskLimits& limits = {}) {
    return code_task(*th.hand, prompt, cwd, "call-1", limits);
  }
};

}  // namespace

TEST(CodeTaskPrint, ChangedFilesFromGit) {
  PrintRun r;
  make_repo(r.root.path);
  // Dirty before the job and touched again: not counted as changed by it.
  std::ofstream(r.root.path / "a.txt") << "dirty\n";
  std::string make60 = "for i in $(seq -w 1 60); do echo x > f$i.txt; done; echo again >> a.txt; ";
  r.agent.does(make60 + "echo 做完了; echo 'warn: slow' >&2");
  auto out = r.run("写 60 个文件");
  ASSERT_TRUE(out) << out.error();
  std::string want = "✓ claude 退出码 0\n改了这些文件：";
  for (int i = 1; i <= 50; ++i) want += fmt::format("\n- f{:02}.txt", i);
  want += "\n\n做完了\nwarn: slow\n";
  EXPECT_EQ(*out, want);
}

TEST(CodeTaskPrint, Outcomes) {
  struct Case {
    const char* what;
    std::string does;
    bool repo;
    std::string cwd;
    std::string want;  // {root} stands for the allowed folder
  } cases[] = {
      {"failing agent", "echo out; echo err >&2; exit 2", true, "", "✗ claude 退出码 2\n\nout\nerr\n"},
      {"killed by a signal", "kill -9 $$", true, "", "✗ claude 退出码 137\n\n"},
      {"not a git repository: no list", "echo x > new.txt", false, "", "✓ claude 退出码 0\n\n"},
      {"in a subfolder, paths as git gives them", "echo x > new.txt; pwd", true, "sub",
       "✓ claude 退出码 0\n改了这些文件：\n- sub/\n\n{root}/sub\n"},
      {"outside the allowed folder", "", true, "../elsewhere", "只能碰 {root} 底下的东西"},
  };
  for (const auto& c : cases) {
    PrintRun r;
    if (c.repo) make_repo(r.root.path);
    fs::create_directories(r.root.path / "sub");
    r.agent.does(c.does);
    auto out = r.run("x", c.cwd);
    std::string text = out ? *out : out.error();
    std::string want = c.want;
    for (std::size_t at; (at = want.find("{root}")) != std::string::npos;) want.replace(at, 6, r.root.path.string());
    EXPECT_EQ(text, want) << c.what;
  }
}

TEST(CodeTaskPrint, PromptIsOneArgumentAfterTheOptions) {
  PrintRun r;
  std::string prompt = "-rf --help \"$HOME\" `id` 你好\n第二行";
  for (int i = 0; i < 1000; ++i) prompt += "长";
  ASSERT_TRUE(r.run(prompt));
  EXPECT_EQ(r.agent.args(), (std::vector<std::string>{"-p", "--output-format", "text", "--", prompt}));
  // The question shows the first 200 characters of the prompt.
  auto questions = r.th.questions();
  ASSERT_EQ(questions.size(), 1u);
  std::string first200;
  std::size_t chars = 0, i = 0;
  while (chars < 200) {
    unsigned char b = static_cast<unsigned char>(prompt[i]);
    std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    first200 += prompt.substr(i, len);
    i += len;
    ++chars;
  }
  EXPECT_EQ(questions[0], "把这件写代码的活交给 claude（在 " + r.root.path.string() + "）：" + first200);
}

TEST(CodeTaskPrint, TimeOutStopsTheWholeTree) {
  PrintRun r;
  make_repo(r.root.path);
  fs::path pids = r.root.path / "pids";
  r.agent.does("sleep 30 & echo $! > " + pids.string() + "; echo $$ >> " + pids.string() + "; wait");
  CodeTaskLimits limits;
  limits.print = 1s;
  auto begun = std::chrono::steady_clock::now();
  auto out = r.run("x", "", limits);
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 10s);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, "[超时] 1 分钟没做完，已经停了");
  std::ifstream in(pids);
  int n = 0;
  for (pid_t pid; in >> pid; ++n) EXPECT_TRUE(process_gone(pid)) << pid;
  EXPECT_EQ(n, 2);
}

TEST(CodeTaskPrint, WithoutGitThereIsNoList) {
  PrintRun r;
  make_repo(r.root.path);
  // Only the fake agent's folder on PATH: git cannot be found.
  ::setenv("PATH", r.agent.bin.path.c_str(), 1);
  r.agent.does("echo x > new.txt; echo ok");
  auto out = r.run("x");
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, "✓ claude 退出码 0\n\nok\n");
  EXPECT_EQ(r.root.read("new.txt"), "x\n");
}

TEST(CodeTaskPrint, Refusals) {
  PrintRun r;
  r.agent.does("echo ran > ran.txt");
  r.th.log->answer = false;
  EXPECT_EQ(r.run("x").error(), "老板在电脑上拒绝了");
  EXPECT_FALSE(fs::exists(r.root.path / "ran.txt"));

  r.th.log->answer = true;
  r.th.hand->print_agent_argv = std::vector<std::string>{"no-such-coding-agent", "-p"};
  EXPECT_EQ(r.run("x").error(), "FileNotFoundError: [Errno 2] No such file or directory");
  r.th.hand->print_agent_argv.reset();
  EXPECT_EQ(r.run("x").error(), "这台电脑上没有 Claude Code / Codex");
}

TEST(GitStatusSnapshot, PathsAsGitPrintsThem) {
  Folder f;
  make_repo(f.path);
  sh("cd " + f.path.string() + " && git mv a.txt b.txt && echo x > '你 好.txt' && mkdir d && echo y > d/e");
  auto snap = git_status_snapshot(f.path);
  ASSERT_TRUE(snap);
  EXPECT_EQ(*snap, (std::vector<std::string>{"a.txt -> b.txt", "d/", R"("\344\275\240 \345\245\275.txt")"}));
  Folder plain;
  EXPECT_FALSE(git_status_snapshot(plain.path));  // not a repository: git fails
}

TEST(FirstItemsText, Lines) {
  std::vector<std::string> items;
  for (int i = 0; i < 25; ++i) items.push_back(std::to_string(i));
  EXPECT_EQ(first_items_text("没批的", {}, 20), "");
  EXPECT_EQ(first_items_text("没批的", {"a", "b"}, 20), "\n没批的：\n- a\n- b");
  std::string twenty = first_items_text("没批的", items, 20);
  EXPECT_TRUE(twenty.ends_with("\n- 19"));
  EXPECT_EQ(std::count(twenty.begin(), twenty.end(), '\n'), 21);
}

TEST(AgentTables, FirstFoundOnPath) {
  Folder bin;
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", bin.path.c_str(), 1);
  auto put = [&](const char* name) {
    std::ofstream(bin.path / name) << "#!/bin/sh\n";
    fs::permissions(bin.path / name, fs::perms::owner_all);
  };
  EXPECT_FALSE(find_acp_agent_argv());
  EXPECT_FALSE(find_print_agent_argv());
  put("gemini");
  put("codex");
  EXPECT_EQ(find_acp_agent_argv(), (std::vector<std::string>{"gemini", "--experimental-acp"}));
  EXPECT_EQ(find_print_agent_argv(), (std::vector<std::string>{"codex", "exec"}));
  put("codex-acp");
  put("claude");
  EXPECT_EQ(find_acp_agent_argv(), (std::vector<std::string>{"codex-acp"}));
  EXPECT_EQ(find_print_agent_argv(), (std::vector<std::string>{"claude", "-p", "--output-format", "text"}));
  ::setenv("PATH", old_path.c_str(), 1);
}
