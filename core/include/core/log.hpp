#pragma once
// Logging: spdlog to stderr and, for the program, a rotating file under
// $XDG_STATE_HOME/tovix/ (default ~/.local/state/tovix/tovix.log).
#include <spdlog/spdlog.h>

#include <filesystem>
#include <optional>

namespace tovix::log {

// Sets the default logger. With `to_file`, a rotating file (5 MiB x 3) is
// added; a folder that cannot be made leaves stderr alone and says so.
// The log is flushed at once from warnings up, else every second.
void init(bool to_file);
std::optional<std::filesystem::path> log_dir();

}  // namespace tovix::log
