#pragma once
// Reading a child's pipes: one pipe on a thread of its own until it ends or an
// eventfd says stop, or several pipes together on the calling thread until
// they end or a deadline passes.
#include <chrono>
#include <cstddef>
#include <functional>
#include <span>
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

// Reads all of `fds` until each has ended (a read of 0 bytes or a failed
// read), calling `chunk` with the index of the pipe and each read (at most
// `read_size` bytes). False when `deadline` passed first.
bool pump_fds_until(std::span<const int> fds, std::chrono::steady_clock::time_point deadline, std::size_t read_size,
                    const std::function<void(std::size_t, std::string_view)>& chunk);

}  // namespace tovix::handlib
