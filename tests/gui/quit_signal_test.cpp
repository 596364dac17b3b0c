// A quit signal from outside ends the running program in order: the program
// runs in a child process; the test moves its main window, sends SIGTERM
// 100 ms later (well inside window.json's 500 ms debounce) and then reads
// the exit status, window.json and the log file.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/fs.hpp"
#include "core/log.hpp"
#include "gui_probe.hpp"

namespace tovix {
namespace {

using namespace gui;

std::vector<std::string> lines_of(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

TEST(QuitSignalGui, SigtermWritesTheMoveJustBeforeFlushesTheLogAndEndsWithZero) {
  tovix::testing::TempDir data("tovix-gui-quit");
  tovix::testing::TempDir state("tovix-gui-quit-state");
  ::setenv("TOVIX_DATA_DIR", data.path.c_str(), 1);
  ::setenv("XDG_STATE_HOME", state.path.c_str(), 1);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    log::init(true);
    int code = run_probed([&](AppHandle& app) {
      bool shown = eventually([&app] {
        return on_main<bool>([&app] {
          auto w = app.get_window("main");
          auto v = w ? w->is_visible() : Result<bool>(false);
          return v && *v;
        });
      });
      if (shown) on_main<bool>([&app] { return bool(app.get_window("main")->set_position({321, 234})); });
      char c = shown ? '1' : '0';
      (void)!::write(ready[1], &c, 1);
    });
    ::_exit(code);
  }
  ::close(ready[1]);
  pollfd p{.fd = ready[0], .events = POLLIN, .revents = 0};
  char c = '0';
  bool moved = ::poll(&p, 1, 90'000) == 1 && ::read(ready[0], &c, 1) == 1 && c == '1';
  ::close(ready[0]);
  EXPECT_TRUE(moved) << "the main window did not show";
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(std::system(("kill -TERM " + std::to_string(child)).c_str()), 0);
  EXPECT_EQ(wait_for_exit(child, 30s), 0);

  auto saved = read_file(data.path / "window.json", 4096);
  ASSERT_TRUE(saved) << "the move 100 ms before the signal was not written";
  EXPECT_TRUE(saved->starts_with("{\"frame\":[321.0,234.0,")) << *saved;

  auto log = lines_of(state.path / "tovix" / "tovix.log");
  ASSERT_FALSE(log.empty()) << "the log file is empty";
  EXPECT_NE(log.back().find("quit"), std::string::npos) << log.back();
  bool told = false;
  for (const auto& line : log) told = told || line.find("quitting (SIGTERM)") != std::string::npos;
  EXPECT_TRUE(told) << "the log does not say that SIGTERM asked for the quit";
}

}  // namespace
}  // namespace tovix
