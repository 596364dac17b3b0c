#include "core/fs.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "test_support/temp_dir.hpp"

using tovix::testing::TempDir;

TEST(AtomicWrite, ReplacesWholeAndLeavesNoTemp) {
  TempDir d;
  auto target = d.path / "a.json";
  ASSERT_TRUE(tovix::atomic_write(target, "old"));
  ASSERT_TRUE(tovix::atomic_write(target, "new"));
  EXPECT_EQ(tovix::read_file(target, 100).value(), "new");
  int files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(d.path)) ++files;
  EXPECT_EQ(files, 1);
}

TEST(AtomicWrite, FailedRenameRemovesTempAndKeepsTarget) {
  TempDir d;
  auto target = d.path / "dir-in-the-way";
  std::filesystem::create_directory(target);
  std::filesystem::create_directory(target / "child");  // rename over a non-empty folder fails
  auto tmp = d.path / "x.tmp";
  auto r = tovix::atomic_write(target, "data", tmp);
  EXPECT_FALSE(r);
  EXPECT_FALSE(std::filesystem::exists(tmp));
  EXPECT_TRUE(std::filesystem::is_directory(target / "child"));
}

TEST(AtomicWrite, TempNamesCountUp) {
  auto a = tovix::next_temp_name("/x/settings.json").filename().string();
  auto b = tovix::next_temp_name("/x/settings.json").filename().string();
  std::string prefix = "settings.json." + std::to_string(::getpid()) + "-";
  ASSERT_EQ(a.rfind(prefix, 0), 0u);
  int na = std::stoi(a.substr(prefix.size()));
  int nb = std::stoi(b.substr(prefix.size()));
  EXPECT_EQ(nb, na + 1);
}

// A writer killed at an arbitrary moment leaves the old or the new content, never a torn file.
TEST(AtomicWrite, KillDuringSavesLeavesOldOrNew) {
  TempDir d;
  auto target = d.path / "s.json";
  std::string a(200000, 'a'), b(200000, 'b');
  ASSERT_TRUE(tovix::atomic_write(target, a));
  for (int round = 0; round < 20; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0;; ++i) (void)tovix::atomic_write(target, i % 2 ? a : b);
    }
    ::usleep(useconds_t(1000 + round * 700));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    auto now = tovix::read_file(target, 1 << 20).value();
    EXPECT_TRUE(now == a || now == b) << "torn file of " << now.size() << " bytes";
  }
  // What the killed writers left between create and rename goes with the next replace.
  ASSERT_TRUE(tovix::atomic_write(target, a));
  for (auto& e : std::filesystem::directory_iterator(d.path))
    EXPECT_EQ(e.path().filename(), "s.json") << "left behind: " << e.path().filename();
}

// Only the temporary files of the replaced name whose writer has ended are removed.
TEST(AtomicWrite, RemovesTempsOfEndedWritersOnly) {
  TempDir d;
  pid_t ended = ::fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  pid_t running = ::fork();
  ASSERT_GE(running, 0);
  if (running == 0) {
    ::pause();
    ::_exit(0);
  }
  std::string dead = std::to_string(ended), live = std::to_string(running), own = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool removed;
  };
  const Case cases[] = {
      {"s.json." + dead + "-0.tmp", true},
      {"s.json." + dead + "-17.tmp", true},
      {"s.json." + live + "-0.tmp", false},      // its writer may rename it yet
      {"s.json." + own + "-999.tmp", false},     // another write of this process
      {"other.json." + dead + "-0.tmp", false},  // another file's
      {"xs.json." + dead + "-0.tmp", false},     // a name that only ends like it
      {"s.json.run.tmp", false},                 // not our naming
      {"s.json." + dead + ".tmp", false},        // no counter
      {"s.json." + dead + "-.tmp", false},       // empty counter
      {"s.json.-" + dead + ".tmp", false},       // empty pid
      {"s.json." + dead + "-1.tmp.bak", false},  // not a temporary name
      {"s.json.x" + dead + "-1.tmp", false},     // pid not all digits
  };
  for (const auto& c : cases) d.write(c.name, "partial");
  ASSERT_TRUE(tovix::atomic_write(d.path / "s.json", "whole"));
  for (const auto& c : cases) EXPECT_EQ(d.exists(c.name), !c.removed) << c.name;
  EXPECT_EQ(tovix::read_file(d.path / "s.json", 100).value(), "whole");
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
}

TEST(ReadFile, CapsAndMissing) {
  TempDir d;
  auto p = d.path / "big";
  std::ofstream(p) << std::string(1000, 'x');
  auto r = tovix::read_file(p, 999);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "too_large");
  EXPECT_EQ(tovix::read_file(d.path / "none", 10).error().code, "missing");
  EXPECT_EQ(tovix::read_file(p, 1000)->size(), 1000u);
}
