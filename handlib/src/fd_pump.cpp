#include "fd_pump.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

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

}  // namespace tovix::handlib
