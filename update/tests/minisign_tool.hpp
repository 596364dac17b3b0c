#pragma once
// Debian's minisign, run by the tests in a fresh folder to make key pairs
// and signatures for one suite (none is kept in the tree).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "test_support/temp_dir.hpp"

namespace tovix::update {

struct MinisignTool {
  explicit MinisignTool(std::string_view prefix) : dir(prefix) {}

  // The file's path in the folder, quoted for the shell.
  std::string path(const std::string& name) const { return "'" + (dir.path / name).string() + "'"; }
  // minisign with `args`; a failure fails the test.
  void run(const std::string& args) const {
    std::string command = std::string(TOVIX_MINISIGN) + " " + args + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  testing::TempDir dir;
};

}  // namespace tovix::update
