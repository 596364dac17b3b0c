#include "app/files/git_config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/utf8.hpp"

namespace tovix::app {

std::optional<std::string> folder_git_config(const std::filesystem::path& folder) {
  struct stat st {};
  auto git = folder / ".git";
  if (::lstat(git.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  auto config = git / "config";
  int fd = ::open(config.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::uintmax_t(st.st_size) <= kGitConfigLimit) {
    std::string bytes(kGitConfigLimit + 1, '\0');
    std::size_t got = 0;
    for (;;) {
      auto n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0 && got <= kGitConfigLimit) {
          bytes.resize(got);
          if (utf8::valid(bytes)) text = std::move(bytes);
        }
        break;
      }
      got += std::size_t(n);
      if (got > kGitConfigLimit) break;  // it grew while being read
    }
  }
  ::close(fd);
  return text;
}

}  // namespace tovix::app
