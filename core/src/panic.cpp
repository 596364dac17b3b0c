// The process's panic hook and `fatal`.
#include "core/panic.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdlib>
#include <exception>

namespace tovix {

namespace {
std::atomic<PanicHook> hook{nullptr};
}

// Rethrows the exception to learn its type. With none in flight, or one not derived from
// std::exception, the result is `otherwise`.
std::string current_exception_text(std::string_view otherwise) {
  if (auto e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      return ex.what();
    } catch (...) {
    }
  }
  return std::string(otherwise);
}

// Returns the previous hook, so that a caller can put it back; null means no hook.
PanicHook set_panic_hook(PanicHook h) { return hook.exchange(h); }

void report_panic(std::string_view location, std::string_view message) {
  if (auto h = hook.load()) h(location, message);
}

void fatal(std::string_view message, const char* file, unsigned line) {
  report_panic(fmt::format("{}:{}", file, line), message);
  if (auto logger = spdlog::default_logger()) {
    logger->critical("Tovix stopped: {}", message);
    // _Exit runs no destructors or atexit handlers, so lines still buffered would be lost.
    logger->flush();
  }
  std::_Exit(101);
}

}  // namespace tovix
