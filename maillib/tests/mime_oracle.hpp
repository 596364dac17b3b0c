#pragma once
// Running an outside oracle (Node, Debian's Python) from the mime tests.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace tovix::maillib::test {

// The command's standard output (empty when it cannot start).
inline std::string run_command(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

inline std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a Python script under Debian's /usr/bin/python3 with a file holding the
// inputs, one a line, as its argument.
inline std::string run_python(const std::string& script, const std::vector<std::string>& lines, const std::string& path) {
  {
    std::ofstream f(path, std::ios::binary);
    for (const auto& l : lines) f << l << '\n';
  }
  return run_command(std::string(TOVIX_DEBIAN_PYTHON) + " -c " + shell_quote(script) + " " + path);
}

}  // namespace tovix::maillib::test
