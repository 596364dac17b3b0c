#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/utf8.hpp"
#include "fixture.hpp"
#include "handlib/text.hpp"
#include "handlib/tools.hpp"

using namespace tovix::handlib;
using namespace tovix::handlib::testing;
using namespace std::chrono_literals;
namespace bj = boost::json;
namespace fs = std::filesystem;

namespace {

bj::object cmd(std::string_view c, std::string_view cwd = "") {
  bj::object o{{"command", c}};
  if (!cwd.empty()) o["cwd"] = cwd;
  return o;
}

// Processes whose command line contains `needle`.
int count_processes(const std::string& needle) {
  int n = 0;
  DIR* d = ::opendir("/proc");
  while (auto* e = ::readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    // A process may end while it is read (ESRCH): it no longer counts.
    int fd = ::open((std::string("/proc/") + e->d_name + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string line;
    char buf[4096];
    for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) > 0;) line.append(buf, static_cast<std::size_t>(got));
    ::close(fd);
    if (line.find(needle) != std::string::npos) ++n;
  }
  ::closedir(d);
  return n;
}

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

}  // namespace

TEST(RunCommand, OutputTable) {
  TempDir t;
  fs::create_directory(t.path / "sub");
  auto log = std::make_shared<GateLog>();
  auto hand = make_hand(t.path, log);
  struct Case {
    bj::object args;
    bool ok;
    std::string text;
  } cases[] = {
      {cmd("echo 你好"), true, "✓ 退出码 0\n你好\n"},
      {cmd("exit 3"), true, "✗ 退出码 3\n"},
      {cmd("echo a; echo b >&2; echo c"), true, "✓ 退出码 0\na\nc\nb\n"},
      {cmd("printf 'a\\r\\nb\\r'"), true, "✓ 退出码 0\na\nb\r"},
      {cmd("printf 'x\\377y'"), true, "✓ 退出码 0\nx\uFFFDy"},
      {cmd("cat; echo done"), true, "✓ 退出码 0\ndone\n"},  // standard input is the null device
      {cmd("kill -9 $$"), true, "✗ 退出码 137\n"},
      {cmd("pwd", "sub"), true, "✓ 退出码 0\n" + (t.path / "sub").string() + "\n"},
      {cmd("echo [$0]"), true, "✓ 退出码 0\n[" + fs::path(*find_program("bash")).string() + "]\n"},
      {cmd("pwd", "../"), false, "只能碰 " + t.path.string() + " 底下的东西"},
      {cmd("pwd", "/tmp"), false, "只能碰 " + t.path.string() + " 底下的东西"},
  };
  for (const auto& c : cases) {
    auto o = outcome(*hand, "run_command", c.args);
    EXPECT_EQ(o.ok, c.ok) << bj::serialize(c.args);
    EXPECT_EQ(o.text, c.text) << bj::serialize(c.args);
  }
  EXPECT_EQ(log->questions[0], "在 " + t.path.string() + " 里跑：echo 你好");
  log->answer = false;
  EXPECT_EQ(outcome(*hand, "run_command", cmd("touch x")).text, "老板在电脑上拒绝了");
  EXPECT_FALSE(fs::exists(t.path / "x"));
}

TEST(RunCommand, DeadlineKillsTheWholeTree) {
  TempDir t;
  auto hand = make_hand(t.path);
  hand->command_limit = 1s;
  struct Case {
    std::string name, command;
  } cases[] = {
      {"grandchildren", "sleep 971.5 & setsid sh -c 'sleep 971.5 & sleep 971.5' & sleep 971.5"},
      {"double fork", "(setsid sh -c 'sleep 971.5 &' &); sleep 971.5"},
      {"closes its output", "exec >&- 2>&-; sleep 971.5"},
      {"many children", "for i in $(seq 40); do (sleep 971.5 &); done; sleep 971.5"},
      {"fork storm", "for i in $(seq 300); do sleep 971.5 & done; while :; do (sleep 971.5 &); sleep 0.02; done"},
      {"ignores TERM", "trap '' TERM HUP INT; sleep 971.5"},
  };
  for (const auto& c : cases) {
    auto t0 = std::chrono::steady_clock::now();
    auto o = outcome(*hand, "run_command", cmd(c.command));
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_TRUE(o.ok) << c.name;
    EXPECT_EQ(o.text, "[超时] 1 秒没跑完，已经杀掉") << c.name;
    EXPECT_LT(took, 5s) << c.name;
    // SIGKILL is delivered at once, but a busy machine may take a moment to
    // tear the processes down.
    int left = count_processes("971.5");
    for (int i = 0; i < 300 && left > 0; ++i) {
      std::this_thread::sleep_for(10ms);
      left = count_processes("971.5");
    }
    EXPECT_EQ(left, 0) << c.name;
  }
}

TEST(RunCommand, BackgroundLeftoverWithItsOwnOutputIsLetGo) {
  TempDir t;
  auto hand = make_hand(t.path);
  // A time of this test process's own (972.<pid>): another run of the suite on the machine
  // neither counts nor kills it.
  const std::string secs = "972." + std::to_string(::getpid());
  auto o = outcome(*hand, "run_command", cmd("nohup sleep " + secs + " >/dev/null 2>&1 & echo started"));
  EXPECT_EQ(o.text, "✓ 退出码 0\nstarted\n");
  // The command's output ends when the leftover puts the null device over it,
  // right before it executes nohup (and nohup sleep): run_command returns
  // just then, and while a process is inside execve its command line reads
  // back empty for a moment, so one look can miss it. Wait for it to show,
  // then make sure it stays.
  int seen = count_processes(secs);
  for (int i = 0; i < 200 && seen != 1; ++i) {
    std::this_thread::sleep_for(10ms);
    seen = count_processes(secs);
  }
  EXPECT_EQ(seen, 1);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(count_processes(secs), 1);
  std::system(("pkill -f 'sleep " + secs + "'").c_str());
}

TEST(RunWithDeadline, CaptureKeepsExactHeadAndTail) {
  constexpr std::size_t M2 = kCaptureHead;
  struct Case {
    std::string name, script, out;
  } cases[] = {
      {"exactly head", "head -c 2097152 /dev/zero | tr '\\0' h", repeat('h', M2)},
      {"head and short tail, no cut", "head -c 2097152 /dev/zero | tr '\\0' h; head -c 1000 /dev/zero | tr '\\0' t",
       repeat('h', M2) + repeat('t', 1000)},
      {"head and full tail, no cut", "head -c 4194304 /dev/zero | tr '\\0' h", repeat('h', 2 * M2)},
      {"cut between",
       "head -c 2097152 /dev/zero | tr '\\0' h; head -c 7000001 /dev/zero | tr '\\0' m; head -c 2097152 /dev/zero | tr "
       "'\\0' t",
       repeat('h', M2) + std::string(kCutMarker) + repeat('t', M2)},
      {"one byte over", "head -c 4194305 /dev/zero | tr '\\0' x; printf y",
       repeat('x', M2) + std::string(kCutMarker) + repeat('x', M2 - 1) + "y"},
  };
  for (const auto& c : cases) {
    // The same flood on standard error at the same time must not stall either stream.
    tovix::process::SpawnOptions o;
    o.argv = {"bash", "-c", "{ " + c.script + "; } ; { " + c.script + "; } >&2"};
    auto r = run_with_deadline(o, 20s);
    auto* out = std::get_if<CommandOutput>(&r);
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(out->out.size(), c.out.size()) << c.name;
    EXPECT_TRUE(out->out == c.out) << c.name;
    EXPECT_TRUE(out->err == c.out) << c.name;
    EXPECT_EQ(out->code, 0);
  }
}

TEST(RunCommand, SeveralAtOnce) {
  constexpr int kCommands = 6;
  TempDir t;
  auto hand = make_hand(t.path);
  hand->command_limit = 30s;
  // Each command waits (20 seconds at most) until all have started, then says how many it saw.
  auto command = [](int i) {
    return "touch c" + std::to_string(i) + "; n=0; while [ $(ls | wc -l) -lt " + std::to_string(kCommands) +
           " ] && [ $n -lt 2000 ]; do sleep 0.01; n=$((n+1)); done; echo out " + std::to_string(i) +
           " $(ls | wc -l); echo err " + std::to_string(i) + " >&2; exit " + std::to_string(i);
  };
  std::vector<Outcome> seen(kCommands);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCommands; ++i)
    threads.emplace_back([&, i] { seen[i] = outcome(*hand, "run_command", cmd(command(i))); });
  for (auto& th : threads) th.join();
  for (int i = 0; i < kCommands; ++i) {
    std::string n = std::to_string(i);
    EXPECT_TRUE(seen[i].ok) << i;
    EXPECT_EQ(seen[i].text, std::string(i == 0 ? "✓" : "✗") + " 退出码 " + n + "\nout " + n + " " +
                                std::to_string(kCommands) + "\nerr " + n + "\n");
  }
}

TEST(RunCommand, OurDeathMidCommandKillsTheTree) {
  // Once with the supervisor started by an earlier command (the dying process
  // is a fork that inherited it), once in a fresh fork.
  for (bool earlier : {false, true}) {
    TempDir t;
    if (earlier) {
      auto hand = make_hand(t.path);
      EXPECT_EQ(outcome(*hand, "run_command", cmd("true")).text, "✓ 退出码 0\n");
    }
    pid_t owner = ::fork();
    if (owner == 0) {
      auto hand = make_hand(t.path);
      outcome(*hand, "run_command",
              cmd("sleep 973.5 & (setsid sh -c 'sleep 973.5 & echo $! > orphan' &); sleep 973.5"));
      ::_exit(0);
    }
    // The background sleep, the orphaned setsid'd one and the foreground sleep at least.
    auto started = [&] { return fs::exists(t.path / "orphan") && count_processes("973.5") >= 3; };
    for (int i = 0; i < 500 && !started(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(started()) << earlier;
    ::kill(owner, SIGKILL);
    int st;
    ::waitpid(owner, &st, 0);
    int left = count_processes("973.5");
    for (int i = 0; i < 300 && left > 0; ++i) {
      std::this_thread::sleep_for(10ms);
      left = count_processes("973.5");
    }
    EXPECT_EQ(left, 0) << earlier;
  }
}

TEST(RunCommand, FloodIsCutTwice) {
  TempDir t;
  auto hand = make_hand(t.path);
  auto o = outcome(*hand, "run_command", cmd("head -c 10485760 /dev/zero | tr '\\0' a"));
  ASSERT_TRUE(o.ok);
  std::string head = "✓ 退出码 0\n";
  EXPECT_EQ(o.text,
            head + repeat('a', 10'000 - tovix::utf8::count(head)) + std::string(kCutMarker) + repeat('a', 10'000));
}

TEST(RunWithDeadline, StartFailureIsAnIoError) {
  tovix::process::SpawnOptions o;
  o.argv = {"tovix-no-such-program"};
  auto r = run_with_deadline(o, 1s);
  auto* ec = std::get_if<std::error_code>(&r);
  ASSERT_TRUE(ec);
  EXPECT_EQ(hand_error_text(*ec), "FileNotFoundError: [Errno 2] No such file or directory");
}

TEST(RunCommand, NulByteInTheCommandIsRefused) {
  TempDir t;
  auto hand = make_hand(t.path);
  // The shell would only see the text before the NUL, not the command that was approved.
  auto o = outcome(*hand, "run_command", cmd(std::string("echo hi\0; rm -rf x", 18)));
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.text, "OSError: [Errno 22] Invalid argument");
}

TEST(OpenTool, HandsTheTrimmedTargetToTheOpener) {
  TempDir t;
  auto log = std::make_shared<GateLog>();
  auto hand = make_hand(t.path, log);
  std::vector<std::string> opened;
  bool works = true;
  hand->opener = [&](const std::string& target) {
    opened.push_back(target);
    return works;
  };
  EXPECT_EQ(outcome(*hand, "open", bj::object{{"target", " \t "}}).text, "要打开什么？");
  EXPECT_EQ(outcome(*hand, "open", bj::object{{"target", " https://example.cn/a "}}).text,
            "打开了：https://example.cn/a");
  EXPECT_EQ(log->questions.back(), "打开 https://example.cn/a？");
  works = false;
  EXPECT_EQ(outcome(*hand, "open", bj::object{{"target", "~/nope.pdf"}}).text, "打不开");
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.cn/a", "~/nope.pdf"}));
  log->answer = false;
  EXPECT_EQ(outcome(*hand, "open", bj::object{{"target", "x"}}).text, "老板在电脑上拒绝了");
  EXPECT_EQ(opened.size(), 2u);
  hand->opener = nullptr;
  log->answer = true;
  EXPECT_EQ(outcome(*hand, "open", bj::object{{"target", "x"}}).text, "打不开");
}

TEST(FindProgram, PathRules) {
  TempDir t;
  t.write("bin/claude", "#!/bin/sh\n");
  t.write("bin/claude.cmd", "");
  fs::permissions(t.path / "bin/claude", fs::perms::owner_all);
  std::string old = ::getenv("PATH");
  ::setenv("PATH", (t.path / "bin").c_str(), 1);
  EXPECT_EQ(find_program("claude"), t.path / "bin/claude");
  EXPECT_FALSE(find_program("claude.cmd"));  // not executable
  EXPECT_FALSE(find_program("codex"));
  EXPECT_EQ(find_program((t.path / "bin/claude.cmd").string()), t.path / "bin/claude.cmd");
  ::setenv("PATH", old.c_str(), 1);
}
