#include "core/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "test_support/temp_dir.hpp"

using namespace std::chrono_literals;
using tovix::process::Child;
using tovix::process::ExitStatus;
using tovix::process::SpawnOptions;
using tovix::process::Stdio;
using tovix::process::UniqueFd;
using tovix::testing::TempDir;

namespace {

std::string read_all(UniqueFd fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, std::size_t(n));
  }
  return out;
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

std::vector<pid_t> read_pids(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<pid_t> pids;
  for (pid_t p; in >> p;) pids.push_back(p);
  return pids;
}

// Waits until `file` lists n pids (the shell writes them as it forks).
std::vector<pid_t> wait_pids(const std::filesystem::path& file, std::size_t n) {
  for (int i = 0; i < 500; ++i) {
    auto pids = read_pids(file);
    if (pids.size() >= n) return pids;
    std::this_thread::sleep_for(10ms);
  }
  return read_pids(file);
}

Child spawn_sh(const std::string& script, Stdio in = Stdio::null) {
  auto c = Child::spawn(SpawnOptions{{"sh", "-c", script}, std::nullopt, in});
  EXPECT_TRUE(c.has_value()) << c.error().message();
  return std::move(*c);
}

}  // namespace

TEST(Process, CapturesBothStreamsAndExitStatus) {
  struct Case {
    std::string script;
    std::string out, err;
    ExitStatus status;
  } cases[] = {
      {"echo hi; echo oops >&2", "hi\n", "oops\n", {0, 0}},
      {"exit 3", "", "", {3, 0}},
      {"kill -TERM $$", "", "", {128 + SIGTERM, SIGTERM}},
      {"read x; echo \"[$x]\"", "[]\n", "", {0, 0}},  // standard input is the null device
  };
  for (const auto& c : cases) {
    Child child = spawn_sh(c.script);
    EXPECT_EQ(read_all(child.take_stdout()), c.out) << c.script;
    EXPECT_EQ(read_all(child.take_stderr()), c.err) << c.script;
    EXPECT_EQ(child.wait(), c.status) << c.script;
  }
}

TEST(Process, StartFailuresAreErrors) {
  auto missing = Child::spawn(SpawnOptions{{"tovix-no-such-program"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);

  auto nul = Child::spawn(SpawnOptions{{"sh", "-c", std::string("echo a\0b", 8)}});
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), std::errc::invalid_argument);

  auto bad_cwd = Child::spawn(SpawnOptions{{"true"}, std::filesystem::path("/nonexistent/dir")});
  ASSERT_FALSE(bad_cwd);
  EXPECT_EQ(bad_cwd.error(), std::errc::no_such_file_or_directory);

  TempDir d;
  auto not_exec = d.path / "script";
  std::ofstream(not_exec) << "#!/bin/sh\n";
  auto denied = Child::spawn(SpawnOptions{{not_exec.string()}});
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(), std::errc::permission_denied);
}

TEST(Process, RunsInItsFolderWithAPipeForInput) {
  TempDir d;
  auto c = Child::spawn(SpawnOptions{{"sh", "-c", "pwd; cat"}, d.path, Stdio::pipe});
  ASSERT_TRUE(c);
  {
    UniqueFd in = c->take_stdin();
    ASSERT_EQ(::write(in.get(), "fed\n", 4), 4);
  }
  EXPECT_EQ(read_all(c->take_stdout()), d.path.string() + "\nfed\n");
  EXPECT_EQ(c->wait().code, 0);
}

TEST(Process, OwnProcessGroupAndNoLeakedDescriptors) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);  // deliberately without close-on-exec
  Child c = spawn_sh("echo $(ps -o pgid= -p $$); ls /proc/$$/fd | wc -l");
  std::istringstream out(read_all(c.take_stdout()));
  pid_t pgid = 0;
  int fds = 0;
  out >> pgid >> fds;
  EXPECT_EQ(pgid, c.pid());
  EXPECT_LE(fds, 4);  // 0, 1, 2 and the one ls opens for /proc/<pid>/fd at most
  c.wait();
  ::close(p[0]);
  ::close(p[1]);
}

// The tree: a background child, a setsid'd grandchild that double-forks
// (orphaned: re-parented below the supervisor) and a sleeping foreground.
constexpr const char* kTree =
    "sleep 100 & echo $! >> \"$PIDS\"; "
    "setsid sh -c 'sh -c \"sleep 100 & echo \\$! >> \\\"$PIDS\\\"\" ; sleep 100' & echo $! >> \"$PIDS\"; "
    "echo $$ >> \"$PIDS\"; sleep 100";

TEST(Process, KillTreeReachesOrphanedAndRegroupedDescendants) {
  TempDir d;
  auto pids_file = d.path / "pids";
  ::setenv("PIDS", pids_file.c_str(), 1);
  Child c = spawn_sh(kTree);
  auto pids = wait_pids(pids_file, 4);
  ASSERT_EQ(pids.size(), 4u);
  for (pid_t p : pids) EXPECT_TRUE(alive(p)) << p;
  EXPECT_FALSE(c.try_wait());
  c.kill_tree();
  for (pid_t p : pids) EXPECT_FALSE(alive(p)) << p;
  EXPECT_EQ(c.try_wait()->signal, SIGKILL);
  ::unsetenv("PIDS");
}

TEST(Process, DroppingARunningChildKillsItsTree) {
  TempDir d;
  auto pids_file = d.path / "pids";
  ::setenv("PIDS", pids_file.c_str(), 1);
  std::vector<pid_t> pids;
  {
    Child c = spawn_sh(kTree);
    pids = wait_pids(pids_file, 4);
  }
  ASSERT_EQ(pids.size(), 4u);
  for (pid_t p : pids) EXPECT_FALSE(alive(p)) << p;
  ::unsetenv("PIDS");
}

TEST(Process, LeftoversOfAFinishedProgramAreLetGo) {
  TempDir d;
  auto pids_file = d.path / "pids";
  ::setenv("PIDS", pids_file.c_str(), 1);
  pid_t left = 0;
  {
    Child c = spawn_sh("sleep 100 >/dev/null 2>&1 & echo $! >> \"$PIDS\"");
    EXPECT_EQ(c.wait().code, 0);
    auto pids = wait_pids(pids_file, 1);
    ASSERT_EQ(pids.size(), 1u);
    left = pids[0];
  }
  EXPECT_TRUE(alive(left));
  ::kill(left, SIGKILL);
  ::unsetenv("PIDS");
}

TEST(Process, StopSendsTermThenKills) {
  Child polite = spawn_sh("trap 'exit 7' TERM; while :; do sleep 0.01; done");
  std::this_thread::sleep_for(100ms);  // let the trap be set
  EXPECT_EQ(polite.stop(5s).code, 7);

  Child stubborn = spawn_sh("trap '' TERM; while :; do sleep 0.01; done");
  std::this_thread::sleep_for(100ms);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(stubborn.stop(200ms).signal, SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
}

TEST(Process, WaitForTimesOutWhileRunning) {
  Child c = spawn_sh("sleep 100");
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(c.wait_for(50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 50ms);
  c.kill_tree();
}

TEST(Process, FindExecutableFollowsPath) {
  TempDir d;
  auto exe = d.path / "tool";
  auto plain = d.path / "plain";
  std::ofstream(exe) << "#!/bin/sh\n";
  std::ofstream(plain) << "x";
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  std::filesystem::create_directory(d.path / "tovix-subdir");
  std::string old = ::getenv("PATH");
  ::setenv("PATH", (d.path.string() + ":/bin").c_str(), 1);
  EXPECT_EQ(tovix::process::find_executable("tool"), exe);
  EXPECT_FALSE(tovix::process::find_executable("plain"));  // not executable
  EXPECT_FALSE(tovix::process::find_executable("tovix-subdir"));
  EXPECT_EQ(tovix::process::find_executable(plain.string()), plain);  // a path is taken as it is
  EXPECT_FALSE(tovix::process::find_executable((d.path / "none").string()));
  ::unsetenv("PATH");
  EXPECT_FALSE(tovix::process::find_executable("sh"));
  ::setenv("PATH", old.c_str(), 1);
}

TEST(Process, TreeDiesWithItsOwner) {
  TempDir d;
  auto pids_file = d.path / "pids";
  ::setenv("PIDS", pids_file.c_str(), 1);
  pid_t owner = ::fork();
  if (owner == 0) {
    auto c = Child::spawn(SpawnOptions{{"sh", "-c", kTree}});
    if (!c) ::_exit(1);
    ::pause();  // killed by the test
    ::_exit(0);
  }
  auto pids = wait_pids(pids_file, 4);
  ASSERT_EQ(pids.size(), 4u);
  ::kill(owner, SIGKILL);
  int st;
  ::waitpid(owner, &st, 0);
  // The supervisor sees its control pipe close and kills the tree.
  for (int i = 0; i < 300 && std::any_of(pids.begin(), pids.end(), alive); ++i) std::this_thread::sleep_for(10ms);
  for (pid_t p : pids) EXPECT_FALSE(alive(p)) << p;
  ::unsetenv("PIDS");
}
