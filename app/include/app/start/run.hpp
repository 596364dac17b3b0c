#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/services/services.hpp"
#include "app/start/cleanup.hpp"
#include "core/error.hpp"
#include "platform/app.hpp"

namespace tovix::app {

inline constexpr int kExitFailure = 101;

// The program's run function; returns the process exit code.
int run_app(const std::vector<std::string>& argv);

// What "--help" or "-h" (the usage) and "--version" print on standard output,
// found anywhere after the program path, the first of them deciding; nothing
// for any other command line. The program then ends with 0 before it starts
// anything (no window, bus or log file).
std::optional<std::string> info_switch_text(const std::vector<std::string>& argv);

// The same with every outside piece given, for tests.
struct RunParts {
  std::function<std::shared_ptr<platform::AppBuilder>()> make_builder;
  CleanupServices cleanup;
  std::function<Result<platform::AppContext>()> build_context;
  Services services;  // what the set-up step starts and calls in other parts
};
int run_app_with(const std::vector<std::string>& argv, RunParts parts);

// Runs fn on a new thread with an 8 MiB stack and waits for it; false when
// the thread cannot be started.
bool run_on_big_stack(const std::function<void()>& fn);

// std::terminate handler: the reason on stderr, then exit code 101.
[[noreturn]] void on_terminate();

}  // namespace tovix::app
