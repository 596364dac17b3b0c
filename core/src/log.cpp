/*
 * Builds the default spdlog logger, which writes to stderr and, on request, to a rotating file in
 * the state folder. A log file that spdlog cannot open does not stop the set-up: the reason is
 * kept and logged as a warning once the new logger is in place.
 */
#include "core/log.hpp"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "core/fs.hpp"

namespace tovix::log {

std::optional<std::filesystem::path> log_dir() {
  auto state = xdg_dir("XDG_STATE_HOME", ".local/state");
  if (!state) return std::nullopt;
  return *state / "tovix";
}

void init(bool to_file) {
  std::vector<spdlog::sink_ptr> sinks;
  sinks.push_back(std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
  std::string file_problem;
  if (to_file) {
    if (auto dir = log_dir()) {
      std::error_code ec;
      // The error is not looked at here: if the folder is missing, opening the file fails and
      // gives the reason.
      std::filesystem::create_directories(*dir, ec);
      try {
        sinks.push_back(
            std::make_shared<spdlog::sinks::rotating_file_sink_mt>((*dir / "tovix.log").string(), 5 * 1024 * 1024, 3));
      } catch (const spdlog::spdlog_ex& e) {
        file_problem = e.what();
      }
    } else {
      file_problem = "no home folder";
    }
  }
  auto logger = std::make_shared<spdlog::logger>("tovix", sinks.begin(), sinks.end());
  logger->set_pattern("%Y-%m-%d %H:%M:%S.%e %^%l%$ [%t] %v");
  logger->set_level(spdlog::level::info);
  // Overrides the info level; from_str turns a name it does not know into `off`.
  if (const char* lvl = std::getenv("TOVIX_LOG")) logger->set_level(spdlog::level::from_str(lvl));
  logger->flush_on(spdlog::level::warn);
  spdlog::set_default_logger(logger);
  // Everything else reaches the file within a second, so a process that is
  // killed leaves its last second at most unwritten.
  spdlog::flush_every(std::chrono::seconds(1));
  if (!file_problem.empty()) spdlog::warn("log file not available: {}", file_problem);
}

}  // namespace tovix::log
