#include "core/process.hpp"

#include <dirent.h>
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

// Live children of `parent` whose argv[0] is `name`.
std::vector<pid_t> children_named(pid_t parent, const std::string& name) {
  std::vector<pid_t> found;
  DIR* d = ::opendir("/proc");
  while (auto* e = ::readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string dir = std::string("/proc/") + e->d_name;
    std::ifstream stat(dir + "/stat");
    std::string line;
    std::getline(stat, line);
    auto paren = line.rfind(')');
    if (paren == std::string::npos) continue;  // ended while read
    std::istringstream rest(line.substr(paren + 1));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    std::string argv0;
    std::getline(std::ifstream(dir + "/cmdline"), argv0, '\0');
    if (ppid == parent && state != "Z" && argv0 == name) found.push_back(std::stoi(e->d_name));
  }
  ::closedir(d);
  return found;
}

// Waits until `pred` holds, for five seconds at most.
template <class Pred>
bool eventually(Pred pred) {
  for (int i = 0; i < 500; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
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

TEST(Process, StartsAgainAfterTheSupervisorDied) {
  // What is killed between programs: the supervisor, the keeper it keeps
  // waiting for the next program, or both.
  struct Case {
    std::string name;
    bool supervisor, keeper;
  } cases[] = {{"supervisor", true, false}, {"waiting keeper", false, true}, {"both", true, true}};
  TempDir d;
  auto pids_file = d.path / "pids";
  ::setenv("PIDS", pids_file.c_str(), 1);
  for (const auto& c : cases) {
    EXPECT_EQ(spawn_sh("exit 0").wait().code, 0) << c.name;
    auto supervisors = children_named(::getpid(), "tovix-supervisor");
    ASSERT_EQ(supervisors.size(), 1u) << c.name;
    pid_t supervisor = supervisors[0];
    std::vector<pid_t> keepers;
    ASSERT_TRUE(eventually([&] { return !(keepers = children_named(supervisor, "tovix-supervisor")).empty(); }))
        << c.name;
    if (c.supervisor) ::kill(supervisor, SIGKILL);
    if (c.keeper)
      for (pid_t k : keepers) ::kill(k, SIGKILL);

    for (int i = 0; i < 3; ++i) {
      Child child = spawn_sh("echo run " + std::to_string(i) + "; exit " + std::to_string(i));
      EXPECT_EQ(read_all(child.take_stdout()), "run " + std::to_string(i) + "\n") << c.name;
      EXPECT_EQ(child.wait(), (ExitStatus{i, 0})) << c.name;
    }
    // The trees of the programs started since are still killed whole.
    std::filesystem::remove(pids_file);
    Child tree = spawn_sh(kTree);
    auto pids = wait_pids(pids_file, 4);
    ASSERT_EQ(pids.size(), 4u) << c.name;
    tree.kill_tree();
    for (pid_t p : pids) EXPECT_FALSE(alive(p)) << c.name << " " << p;
    if (c.supervisor) {  // a new one serves
      auto now = children_named(::getpid(), "tovix-supervisor");
      EXPECT_EQ(now.size(), 1u) << c.name;
      EXPECT_NE(now, std::vector<pid_t>{supervisor}) << c.name;
    }
  }
  ::unsetenv("PIDS");
}

TEST(Process, RunsSeveralProgramsAtOnce) {
  constexpr int kPrograms = 8;
  TempDir d;
  // Each program waits (20 seconds at most) until all have started, then says how many it saw.
  std::string script = "cd '" + d.path.string() +
                       "' && touch \"p$1\" && n=0; "
                       "while [ $(ls | wc -l) -lt " +
                       std::to_string(kPrograms) +
                       " ] && [ $n -lt 2000 ]; do sleep 0.01; n=$((n+1)); done; "
                       "echo \"out $1 $(ls | wc -l)\"; echo \"err $1\" >&2; exit $1";
  struct Seen {
    std::string out, err;
    ExitStatus status;
  };
  std::vector<Seen> seen(kPrograms);
  std::vector<std::thread> threads;
  for (int i = 0; i < kPrograms; ++i) {
    threads.emplace_back([&, i] {
      auto c = Child::spawn(SpawnOptions{{"sh", "-c", script, "sh", std::to_string(i)}});
      if (!c) return;
      seen[i].out = read_all(c->take_stdout());
      seen[i].err = read_all(c->take_stderr());
      seen[i].status = c->wait();
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kPrograms; ++i) {
    EXPECT_EQ(seen[i].out, "out " + std::to_string(i) + " " + std::to_string(kPrograms) + "\n") << i;
    EXPECT_EQ(seen[i].err, "err " + std::to_string(i) + "\n") << i;
    EXPECT_EQ(seen[i].status, (ExitStatus{i, 0})) << i;
  }
}

TEST(Process, TreesDieWithTheirOwner) {
  // The owner is a fork of this process; it may inherit our running supervisor
  // (and must not use it), and may own several trees.
  struct Case {
    std::string name;
    bool supervisor_running_here;
    int trees;
  } cases[] = {
      {"one tree", false, 1},
      {"forked from a process with a supervisor", true, 1},
      {"two trees", true, 2},
  };
  for (const auto& c : cases) {
    if (c.supervisor_running_here) {
      EXPECT_EQ(spawn_sh("exit 0").wait().code, 0) << c.name;
    }
    TempDir d;
    pid_t owner = ::fork();
    if (owner == 0) {
      std::vector<Child> children;
      for (int t = 0; t < c.trees; ++t) {
        ::setenv("PIDS", (d.path / std::to_string(t)).c_str(), 1);
        auto child = Child::spawn(SpawnOptions{{"sh", "-c", kTree}});
        if (!child) ::_exit(1);
        children.push_back(std::move(*child));
      }
      ::pause();  // killed by the test
      ::_exit(0);
    }
    std::vector<pid_t> pids;
    for (int t = 0; t < c.trees; ++t) {
      auto tree = wait_pids(d.path / std::to_string(t), 4);
      EXPECT_EQ(tree.size(), 4u) << c.name << " tree " << t;
      pids.insert(pids.end(), tree.begin(), tree.end());
    }
    ::kill(owner, SIGKILL);
    int st;
    ::waitpid(owner, &st, 0);
    EXPECT_TRUE(eventually([&] { return std::none_of(pids.begin(), pids.end(), alive); })) << c.name;
    for (pid_t p : pids) EXPECT_FALSE(alive(p)) << c.name << " " << p;
    // Our own supervisor was not the owner's.
    Child after = spawn_sh("echo still here");
    EXPECT_EQ(read_all(after.take_stdout()), "still here\n") << c.name;
  }
}
