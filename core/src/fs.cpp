/*
 * Reads files up to a size limit, replaces them atomically and finds the user's folders. A write
 * goes to a temporary file, by default beside the target, which is synced and then renamed over
 * it, so a reader sees the old content or the new, not a mixture. The pid in the temporary name
 * lets a later write remove what a killed process left behind.
 */
#include "core/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace tovix {

namespace {

std::unexpected<Error> errno_fail(std::string_view what, const fs::path& p) {
  // Saved first, because the formatting below may change errno.
  int e = errno;
  return fail(e == ENOENT ? "missing" : "io", fmt::format("{} {}: {}", what, p.string(), std::strerror(e)));
}

// Closes the descriptor on every way out; a copy would close it twice.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::atomic<std::uint32_t> temp_counter{0};

// The writer's pid when `entry` is a temporary name of `target`
// ("<name>.<pid>-<n>.tmp"), else 0.
pid_t temp_owner(std::string_view entry, std::string_view target) {
  if (!entry.starts_with(target) || !entry.ends_with(".tmp")) return 0;
  // For target "a.json" and entry "a.json.123-4.tmp" this leaves ".123-4", which ends as pid 123.
  std::string_view rest = entry.substr(target.size(), entry.size() - target.size() - 4);
  if (!rest.starts_with('.')) return 0;
  rest.remove_prefix(1);
  auto dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return 0;
  auto digits = [](std::string_view t) { return t.find_first_not_of("0123456789") == std::string_view::npos; };
  // At most nine digits keep the number within a 32-bit pid_t.
  if (!digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1)) || dash > 9) return 0;
  return pid_t(std::stol(std::string(rest.substr(0, dash))));
}

// A writer killed between creating its temporary file and the rename leaves
// that file behind, under its own pid; every later start would add one more.
// Before each write the temporary files of `target` whose writer no longer
// runs are removed, so at most the last killed writer's stays. A live
// writer's file (this process's others included) is never touched: it may be
// about to be renamed.
void remove_dead_writers_temps(const fs::path& dir, const fs::path& target) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::string name = target.filename().string();
  while (const dirent* e = ::readdir(d)) {
    pid_t owner = temp_owner(e->d_name, name);
    if (owner <= 0 || owner == ::getpid()) continue;
    // Signal 0 delivers nothing and just tests for the process. An error other than ESRCH, such as
    // EPERM for another user's process, counts as still running.
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    ::unlinkat(::dirfd(d), e->d_name, 0);  // best effort: the next replace tries again
  }
  ::closedir(d);
}

}  // namespace

Result<std::string> read_file(const fs::path& path, std::uint64_t max_bytes) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return errno_fail("cannot open", path);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return errno_fail("cannot stat", path);
  if (!S_ISREG(st.st_mode)) return fail("io", fmt::format("{} is not a regular file", path.string()));
  if (std::uint64_t(st.st_size) > max_bytes)
    return fail("too_large", fmt::format("{} is larger than {} bytes", path.string(), max_bytes));
  std::string out;
  out.reserve(std::size_t(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_fail("cannot read", path);
    }
    if (n == 0) break;
    // Checked again while reading, since the file may have grown after fstat(), and files under
    // /proc can report size 0. Exactly max_bytes is accepted.
    if (out.size() + std::size_t(n) > max_bytes)
      return fail("too_large", fmt::format("{} is larger than {} bytes", path.string(), max_bytes));
    out.append(buf, std::size_t(n));
  }
  return out;
}

// The pid separates processes, and the counter separates writes within this one, threads included.
fs::path next_temp_name(const fs::path& target) {
  std::uint32_t n = temp_counter.fetch_add(1);
  return target.parent_path() / fmt::format("{}.{}-{}.tmp", target.filename().string(), ::getpid(), n);
}

Status atomic_write(const fs::path& target, std::string_view bytes) {
  return atomic_write(target, bytes, next_temp_name(target));
}

// tmp has to be on the target's file system, because rename() does not cross file systems.
Status atomic_write(const fs::path& target, std::string_view bytes, const fs::path& tmp) {
  fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  remove_dead_writers_temps(dir, target);
  auto result = [&]() -> Status {
    Fd f{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    if (f.fd < 0) return errno_fail("cannot create", tmp);
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(f.fd, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno_fail("cannot write", tmp);
      }
      done += std::size_t(n);
    }
    // Synced before the rename: otherwise a crash could leave the target's name on data that never
    // reached the disk.
    if (::fsync(f.fd) != 0) return errno_fail("cannot sync", tmp);
    if (::close(f.fd) != 0) {
      // Linux frees the descriptor even when close() fails, so the destructor must not close it
      // again.
      f.fd = -1;
      return errno_fail("cannot close", tmp);
    }
    f.fd = -1;
    if (::rename(tmp.c_str(), target.c_str()) != 0) return errno_fail("cannot replace", target);
    Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (d.fd >= 0) ::fsync(d.fd);  // best effort: the rename itself has happened
    return {};
  }();
  if (!result) ::unlink(tmp.c_str());
  return result;
}

Status copy_file_replace(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return fail("io", fmt::format("cannot copy {} to {}: {}", from.string(), to.string(), ec.message()));
  return {};
}

std::optional<fs::path> home_folder() {
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
  // getpwuid() returns storage that later calls may overwrite, so the folder is copied into a path
  // at once.
  if (struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return fs::path(pw->pw_dir);
  return std::nullopt;
}

// A relative or empty value counts as unset. home_fallback must be relative, since appending an
// absolute path would replace the home folder.
std::optional<fs::path> xdg_dir(const char* var, std::string_view home_fallback) {
  if (const char* v = std::getenv(var); v && *v == '/') return fs::path(v);
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / home_fallback;
}

}  // namespace tovix
