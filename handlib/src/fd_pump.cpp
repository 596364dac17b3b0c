#include "handlib/fd_pump.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace tovix::handlib {

PumpEnd pump_fd(int fd, int stop, std::size_t read_size, const std::function<bool(std::string_view)>& chunk) {
  std::string buf(read_size, '\0');
  for (;;) {
    struct pollfd p[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return PumpEnd::eof;
    }
    if (p[1].revents) return PumpEnd::stopped;
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return PumpEnd::eof;
    if (!chunk(std::string_view(buf.data(), std::size_t(n)))) return PumpEnd::refused;
  }
}

bool pump_fds_until(std::span<const int> fds, std::chrono::steady_clock::time_point deadline, std::size_t read_size,
                    const std::function<void(std::size_t, std::string_view)>& chunk) {
  std::string buf(read_size, '\0');
  std::vector<struct pollfd> polls;
  for (int fd : fds) polls.push_back({fd, POLLIN, 0});  // an ended pipe's entry turns negative and is skipped
  std::size_t open = polls.size();
  while (open > 0) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    int r = ::poll(polls.data(), polls.size(), int(std::min<long long>(left, 1 << 30)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return true;  // as if every pipe had ended
    for (std::size_t i = 0; i < polls.size(); ++i) {
      if (polls[i].fd < 0 || !polls[i].revents) continue;
      ssize_t n = ::read(polls[i].fd, buf.data(), buf.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        polls[i].fd = -1;
        --open;
        continue;
      }
      chunk(i, std::string_view(buf.data(), std::size_t(n)));
    }
  }
  return true;
}

}  // namespace tovix::handlib
