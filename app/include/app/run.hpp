#pragma once
#include <string>
#include <vector>

namespace tovix::app {

// The program's run function; returns the process exit code.
int run_app(const std::vector<std::string>& argv);

}  // namespace tovix::app
