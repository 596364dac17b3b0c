#pragma once
// Reading a child's pipe on a thread of its own until the pipe ends or an
// eventfd says stop.
#include <cstddef>
#include <functional>
#include <string_view>

namespace tovix::handlib {

enum class PumpEnd {
  eof,      // the pipe ended, or a read failed
  stopped,  // `stop` was signalled
  refused,  // the chunk handler asked to stop
};

// Calls `chunk` with each read (at most `read_size` bytes); a handler that
// returns false ends the pump.
PumpEnd pump_fd(int fd, int stop, std::size_t read_size, const std::function<bool(std::string_view)>& chunk);

}  // namespace tovix::handlib
