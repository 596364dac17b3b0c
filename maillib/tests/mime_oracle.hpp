#pragma once
// Running an outside oracle (Node, Debian's Python) from the mime tests.
#include <string>
#include <vector>

#include "test_support/command_output.hpp"
#include "test_support/temp_dir.hpp"

namespace tovix::maillib::test {

using tovix::testing::command_output;

inline std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a Python script under Debian's /usr/bin/python3 with a file holding the
// inputs, one a line, as its argument.
inline std::string run_python(const std::string& script, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + '\n';
  tovix::testing::TempDir dir;
  auto path = dir.write("inputs.txt", text);
  return command_output(std::string(TOVIX_DEBIAN_PYTHON) + " -c " + shell_quote(script) + " " +
                        shell_quote(path.string()));
}

}  // namespace tovix::maillib::test
