#include "core/process.hpp"

#include <sys/mman.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "supervisor/protocol.h"

extern char** environ;

namespace tovix::process {

namespace detail {
extern const unsigned char supervisor_image[];
extern const std::size_t supervisor_image_size;
}  // namespace detail

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace {

using Msg = tovix_sup_msg;
constexpr std::int32_t kStarted = TOVIX_SUP_STARTED;
constexpr std::int32_t kSpawnFailed = TOVIX_SUP_SPAWN_FAILED;
constexpr std::int32_t kExited = TOVIX_SUP_EXITED;
constexpr char kTerm = TOVIX_SUP_TERM;
constexpr char kKill = TOVIX_SUP_KILL;
constexpr char kLetGo = TOVIX_SUP_LET_GO;

std::error_code last_error() { return {errno, std::system_category()}; }

ExitStatus from_wait_status(int st) {
  if (WIFSIGNALED(st)) return {128 + WTERMSIG(st), WTERMSIG(st)};
  return {WEXITSTATUS(st), 0};
}

// ---- the supervisor image ----

// The supervisor program (supervisor/supervisor.c), embedded at build time and
// started from a sealed memory file, so that starting it costs what a
// posix_spawn costs however large this process is (a fork would copy our page
// tables, and every page we wrote while it lives).
struct Image {
  int fd = -1;  // memfd or file holding the supervisor, close-on-exec
  std::string path;
  int error = 0;
};

const Image& supervisor_image() {
  static const Image image = [] {
    Image im;
    int fd =
        int(::syscall(SYS_memfd_create, "tovix-supervisor", MFD_CLOEXEC | MFD_ALLOW_SEALING | 0x0010U /* MFD_EXEC */));
    if (fd < 0) fd = int(::syscall(SYS_memfd_create, "tovix-supervisor", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (fd >= 0 && fd < 5) {  // above the descriptors the supervisor gets, which would replace it
      int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 5);
      ::close(fd);
      fd = moved;
    }
    if (fd < 0) {
      im.error = errno;
      return im;
    }
    std::string_view bytes(reinterpret_cast<const char*>(detail::supervisor_image), detail::supervisor_image_size);
    if (auto ec = write_all(fd, bytes); ec || ::fchmod(fd, 0500) != 0) {
      im.error = ec ? ec.value() : errno;
      ::close(fd);
      return im;
    }
    ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    im.fd = fd;
    im.path = "/proc/self/fd/" + std::to_string(fd);
    return im;
  }();
  return image;
}

}  // namespace

struct Child::Impl {
  pid_t supervisor = -1;
  pid_t prog = -1;
  UniqueFd control;  // our write end
  UniqueFd status;   // our read end, non-blocking
  UniqueFd in, out, err;
  std::optional<ExitStatus> exit;
  bool supervisor_reaped = false;

  // Reads status messages until one arrives or `timeout_ms` passes (-1: no limit).
  // Returns false at end of file (the supervisor has gone).
  bool pump(int timeout_ms) {
    for (;;) {
      Msg m;
      ssize_t n = ::read(status.get(), &m, sizeof m);
      if (n == sizeof m) {
        if (m.kind == kExited && !exit) exit = from_wait_status(m.value);
        if (exit) return true;
        continue;
      }
      if (n == 0) return false;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        if (timeout_ms == 0) return true;
        struct pollfd p {
          status.get(), POLLIN, 0
        };
        int r = ::poll(&p, 1, timeout_ms);
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) return true;
        if (timeout_ms > 0) timeout_ms = 0;  // one more read, then report
        continue;
      }
      return false;
    }
  }

  void reap_supervisor() {
    if (supervisor_reaped || supervisor < 0) return;
    int st;
    while (::waitpid(supervisor, &st, 0) < 0 && errno == EINTR) {
    }
    supervisor_reaped = true;
    // A supervisor that went away without a word leaves the status unknown.
    if (!exit) exit = ExitStatus{128 + SIGKILL, SIGKILL};
  }

  void command(char c) {
    if (control) write_all(control.get(), std::string_view(&c, 1));
  }

  void finish(char how) {
    if (supervisor_reaped || supervisor < 0) return;
    command(how);
    control.reset();
    while (pump(-1) && !exit) {
    }
    // Drain to end of file so the supervisor is never blocked on a full pipe.
    while (pump(-1)) {
    }
    reap_supervisor();
  }
};

Child::Child(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    if (impl_) impl_->finish(impl_->exit ? kLetGo : kKill);
    impl_ = std::move(o.impl_);
  }
  return *this;
}
Child::~Child() {
  if (!impl_) return;
  impl_->pump(0);
  impl_->finish(impl_->exit ? kLetGo : kKill);
}

pid_t Child::pid() const { return impl_->prog; }
UniqueFd Child::take_stdin() { return std::move(impl_->in); }
UniqueFd Child::take_stdout() { return std::move(impl_->out); }
UniqueFd Child::take_stderr() { return std::move(impl_->err); }

std::optional<ExitStatus> Child::try_wait() {
  if (!impl_->exit && !impl_->pump(0)) impl_->reap_supervisor();
  return impl_->exit;
}

std::optional<ExitStatus> Child::wait_for(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!impl_->exit) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) break;
    if (!impl_->pump(int(std::min<long long>(left.count() + 1, 1 << 30)))) {
      impl_->reap_supervisor();
      break;
    }
  }
  return impl_->exit;
}

ExitStatus Child::wait() {
  while (!impl_->exit) {
    if (!impl_->pump(-1)) impl_->reap_supervisor();
  }
  return *impl_->exit;
}

void Child::terminate() {
  if (!impl_->exit) impl_->command(kTerm);
}

void Child::kill_tree() { impl_->finish(kKill); }

ExitStatus Child::stop(std::chrono::milliseconds grace) {
  terminate();
  if (auto st = wait_for(grace)) return *st;
  kill_tree();
  return *impl_->exit;
}

std::error_code write_all(int fd, std::string_view bytes) {
  sigset_t pipe_set, old, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE);
  std::error_code ec;
  while (!bytes.empty()) {
    ssize_t w = ::write(fd, bytes.data(), bytes.size());
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      ec = last_error();
      break;
    }
    bytes.remove_prefix(std::size_t(w));
  }
  if (ec == std::errc::broken_pipe && !was_pending) {
    struct timespec zero {};
    while (::sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ec;
}

std::optional<fs::path> find_executable(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::error_code ec;
    fs::path p(name);
    if (fs::is_regular_file(p, ec)) return p;
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  for (;;) {
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    fs::path candidate = dir.empty() ? fs::path(name) : fs::path(dir) / name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return dir.empty() ? fs::path(".") / name : candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::expected<Child, std::error_code> Child::spawn(const SpawnOptions& options) {
  if (options.argv.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  for (const auto& a : options.argv)
    if (a.find('\0') != std::string::npos) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  std::string cwd;
  if (options.cwd) {
    cwd = options.cwd->string();
    if (cwd.find('\0') != std::string::npos) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  auto program = find_executable(options.argv[0]);
  if (!program) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  std::string program_text = program->string();

  const Image& image = supervisor_image();
  if (image.fd < 0) return std::unexpected(std::error_code(image.error, std::system_category()));

  // The supervisor's arguments: working folder, program, the program's argv.
  std::vector<char*> argv;
  std::string name = "tovix-supervisor";
  argv.push_back(name.data());
  argv.push_back(cwd.data());
  argv.push_back(program_text.data());
  for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // Our descriptors stay above the five the supervisor gets, so that the
  // dup2 onto 0-4 never overwrites a source still to be moved.
  auto above = [](int fd) {
    if (fd < 0 || fd > 4) return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 5);
    ::close(fd);
    return moved;
  };
  auto make_pipe = [&](UniqueFd& r, UniqueFd& w) -> bool {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return false;
    r.reset(above(p[0]));
    w.reset(above(p[1]));
    return r && w;
  };
  UniqueFd control_r, control_w, status_r, status_w, in_r, in_w, out_r, out_w, err_r, err_w;
  if (!make_pipe(control_r, control_w) || !make_pipe(status_r, status_w)) return std::unexpected(last_error());
  if (options.in == Stdio::pipe && !make_pipe(in_r, in_w)) return std::unexpected(last_error());
  if (options.out == Stdio::pipe && !make_pipe(out_r, out_w)) return std::unexpected(last_error());
  if (options.err == Stdio::pipe && !make_pipe(err_r, err_w)) return std::unexpected(last_error());
  UniqueFd null_fd(above(::open("/dev/null", O_RDWR | O_CLOEXEC)));
  if (!null_fd) return std::unexpected(last_error());

  struct Spawn {
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    Spawn() {
      posix_spawn_file_actions_init(&fa);
      posix_spawnattr_init(&attr);
    }
    ~Spawn() {
      posix_spawn_file_actions_destroy(&fa);
      posix_spawnattr_destroy(&attr);
    }
  } sp;
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setflags(&sp.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setsigdefault(&sp.attr, &all);
  posix_spawnattr_setsigmask(&sp.attr, &none);
  posix_spawn_file_actions_adddup2(&sp.fa, in_r ? in_r.get() : null_fd.get(), 0);
  posix_spawn_file_actions_adddup2(&sp.fa, out_w ? out_w.get() : null_fd.get(), 1);
  posix_spawn_file_actions_adddup2(&sp.fa, err_w ? err_w.get() : null_fd.get(), 2);
  posix_spawn_file_actions_adddup2(&sp.fa, control_r.get(), TOVIX_SUP_CONTROL_FD);
  posix_spawn_file_actions_adddup2(&sp.fa, status_w.get(), TOVIX_SUP_STATUS_FD);

  pid_t sup = -1;
  if (int rc = ::posix_spawn(&sup, image.path.c_str(), &sp.fa, &sp.attr, argv.data(), environ); rc != 0)
    return std::unexpected(std::error_code(rc, std::system_category()));

  control_r.reset();
  status_w.reset();
  in_r.reset();
  out_w.reset();
  err_w.reset();
  null_fd.reset();

  auto impl = std::make_unique<Impl>();
  impl->supervisor = sup;
  impl->control = std::move(control_w);
  impl->status = std::move(status_r);
  impl->in = std::move(in_w);
  impl->out = std::move(out_r);
  impl->err = std::move(err_r);

  // The first message says whether the program started.
  Msg m{};
  ssize_t n;
  do {
    n = ::read(impl->status.get(), &m, sizeof m);
  } while (n < 0 && errno == EINTR);
  if (n != sizeof m || m.kind != kStarted) {
    int e = (n == sizeof m && m.kind == kSpawnFailed) ? m.value : EIO;
    impl->control.reset();
    impl->reap_supervisor();
    return std::unexpected(std::error_code(e, std::system_category()));
  }
  impl->prog = m.value;
  ::fcntl(impl->status.get(), F_SETFL, ::fcntl(impl->status.get(), F_GETFL) | O_NONBLOCK);
  return Child(std::move(impl));
}

}  // namespace tovix::process
