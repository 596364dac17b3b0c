// The local tools against bare system calls, side by side in one run:
// run_command of `true` against posix_spawn + waitpid of /bin/true (and of
// bash -c true, the shell start that run_command includes), and
// read_file of a 10 MB file against `cat` of it to /dev/null.
// Goal: run_command `true` at most 1.3 times bash -c true by posix_spawn.
// Run: bench/run-handlib (Release build, interleaved repetitions, medians, the ratios and goal).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>

#include "handlib/hand.hpp"
#include "handlib/tools.hpp"
#include "test_support/temp_dir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Tree {
  tovix::testing::TempDir dir;
  fs::path root = dir.path;
  Tree() { dir.write("big.txt", std::string(10 * 1024 * 1024, 'x')); }
};

Tree& tree() {
  static Tree t;
  return t;
}

tovix::handlib::Hand& hand() {
  static auto h = [] {
    auto x = std::make_unique<tovix::handlib::Hand>();
    x->root = tree().root;
    x->gate = [](const std::string&) { return true; };
    return x;
  }();
  return *h;
}

void spawn_and_wait(const char* path, std::vector<const char*> argv) {
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  if (posix_spawn(&pid, path, &fa, nullptr, const_cast<char* const*>(argv.data()), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&fa);
  int st;
  ::waitpid(pid, &st, 0);
}

void BM_run_command_true(benchmark::State& state) {
  for (auto _ : state) {
    auto r = tovix::handlib::run_command(hand(), "true", "");
    if (!r) state.SkipWithError(r.error().c_str());
  }
}
BENCHMARK(BM_run_command_true)->UseRealTime();

void BM_posix_spawn_true(benchmark::State& state) {
  for (auto _ : state) spawn_and_wait("/bin/true", {"true"});
}
BENCHMARK(BM_posix_spawn_true)->UseRealTime();

// The same shell start that run_command pays, without our supervisor and capture.
void BM_posix_spawn_bash_true(benchmark::State& state) {
  for (auto _ : state) spawn_and_wait("/bin/bash", {"bash", "-c", "true"});
}
BENCHMARK(BM_posix_spawn_bash_true)->UseRealTime();

void BM_read_file_10mb(benchmark::State& state) {
  for (auto _ : state) {
    auto r = tovix::handlib::read_file(hand(), "big.txt");
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_read_file_10mb)->UseRealTime();

void BM_cat_10mb(benchmark::State& state) {
  std::string path = (tree().root / "big.txt").string();
  for (auto _ : state) spawn_and_wait("/bin/cat", {"cat", path.c_str()});
}
BENCHMARK(BM_cat_10mb)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
