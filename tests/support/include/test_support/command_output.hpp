#pragma once
// Runs a shell command line for a test and keeps what it printed on stdout.
#include <sys/wait.h>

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

}  // namespace tovix::testing
