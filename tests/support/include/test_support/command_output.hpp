#pragma once
// Runs a shell command line for a test and keeps what it printed on stdout;
// reads the first line a started peer prints.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace tovix::testing {

struct ShellRun {
  std::string out;  // standard output
  int status = -1;  // exit code; -1 when it could not start or did not exit
};

inline ShellRun run_shell(const std::string& command) {
  ShellRun r;
  FILE* f = ::popen(command.c_str(), "r");
  if (!f) return r;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) r.out.append(buf, n);
  int rc = ::pclose(f);
  if (rc != -1 && WIFEXITED(rc)) r.status = WEXITSTATUS(rc);
  return r;
}

// The command's standard output (empty when it cannot start).
inline std::string command_output(const std::string& command) { return run_shell(command).out; }

// What a child printed on `fd` up to and including its first line break (or
// all it printed when it closed first), waiting at most `limit`. Peers print
// their address that way once they listen.
inline std::string read_first_line(int fd, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buf[256];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, std::size_t(n));
  }
  return line;
}

}  // namespace tovix::testing
