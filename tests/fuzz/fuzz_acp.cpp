// Feeds arbitrary bytes to the coding agent's output reader through a pipe:
// the pipe reader, the line splitter (with a line bound the first byte picks)
// and the reading of each line as a JSON object. Every line handed on is
// whole, without its line feed and within the bound; with a bound larger
// than the input, the lines are exactly the input's.
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "handlib/acp_lines.hpp"
#include "handlib/fd_pump.hpp"

using namespace tovix::handlib;

namespace {

std::vector<std::string> read_lines(std::string_view text, std::size_t max_line, std::size_t read_size) {
  std::vector<std::string> lines;
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) std::abort();
  ::fcntl(p[1], F_SETPIPE_SZ, 1 << 20);
  std::size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::write(p[1], text.data() + off, text.size() - off);
    if (n <= 0) std::abort();
    off += std::size_t(n);
  }
  ::close(p[1]);
  int stop = ::eventfd(0, EFD_CLOEXEC);
  AcpLineSplitter splitter(max_line);
  auto sink = [&](const std::string& line) {
    if (line.find('\n') != std::string::npos || line.size() > max_line) std::abort();
    (void)read_acp_line(line);
    lines.push_back(line);
    return true;
  };
  PumpEnd end = pump_fd(p[0], stop, read_size, [&](std::string_view chunk) { return splitter.feed(chunk, sink); });
  if (end != PumpEnd::eof) std::abort();
  splitter.finish(sink);
  ::close(p[0]);
  ::close(stop);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t max_line = data[0] % 64 + 1;
  std::size_t read_size = data[1] % 32 + 1;
  std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
  (void)read_lines(text, max_line, read_size);

  std::vector<std::string> want;
  for (std::string_view rest = text; !rest.empty();) {
    auto nl = rest.find('\n');
    if (nl == std::string_view::npos) {
      want.emplace_back(rest);
      break;
    }
    want.emplace_back(rest.substr(0, nl));
    rest.remove_prefix(nl + 1);
  }
  if (read_lines(text, text.size() + 1, read_size) != want) std::abort();
  return 0;
}
