#include "core/process.hpp"

#include <sys/mman.h>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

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
// The descriptors a starting supervisor gets: 0-2 and its socket.
constexpr int kSupervisorFds = TOVIX_SUP_SOCKET_FD + 1;

std::error_code last_error() { return {errno, std::system_category()}; }

ExitStatus from_wait_status(int st) {
  if (WIFSIGNALED(st)) return {128 + WTERMSIG(st), WTERMSIG(st)};
  return {WEXITSTATUS(st), 0};
}

// Moves `fd` above the descriptors a starting supervisor gets, so that its
// dup2s never overwrite a source still to be moved.
int above_supervisor_fds(int fd) {
  if (fd < 0 || fd >= kSupervisorFds) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kSupervisorFds);
  ::close(fd);
  return moved;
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
    fd = above_supervisor_fds(fd);  // one it gets would replace it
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

// ---- the supervisor process ----

// The one supervisor of this process: started on first use, started again
// when it has died, and never shared with a forked copy of this process (the
// copy starts its own). Its socket is the only end we keep: when this process
// dies the supervisor sees it close and exits, and the keepers of running
// programs see their control pipes close and kill the trees.
class Supervisor {
 public:
  // Sends one start message with its descriptors (sent as copies; the caller keeps them).
  std::error_code send(const tovix_sup_start& start, const std::vector<int>& fds) {
    std::lock_guard lock(mu_);
    if (owner_ != ::getpid()) {
      socket_.reset();
      pid_ = -1;
      owner_ = ::getpid();
    }
    for (int attempt = 0;; ++attempt) {
      if (!socket_)
        if (auto ec = launch()) return ec;
      auto ec = send_once(start, fds);
      if (!ec) return ec;
      bool gone = ec == std::errc::broken_pipe || ec == std::errc::connection_reset || ec == std::errc::not_connected ||
                  ec == std::errc::connection_refused;
      if (!gone || attempt > 0) return ec;
      drop();
    }
  }

  // True when the supervisor and every keeper waiting on its socket have gone
  // (our end hangs up); it is then let go, and the next send starts another.
  bool drop_if_gone() {
    std::lock_guard lock(mu_);
    if (owner_ != ::getpid() || !socket_) return false;
    struct pollfd p {
      socket_.get(), 0, 0
    };
    if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLHUP)) return false;
    drop();
    return true;
  }

 private:
  std::error_code launch() {
    const Image& image = supervisor_image();
    if (image.fd < 0) return {image.error, std::system_category()};
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return last_error();
    UniqueFd ours(sv[0]), theirs(above_supervisor_fds(sv[1]));
    UniqueFd null_fd(above_supervisor_fds(::open("/dev/null", O_RDWR | O_CLOEXEC)));
    if (!theirs || !null_fd) return last_error();

    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_adddup2(&fa, null_fd.get(), fd);
    posix_spawn_file_actions_adddup2(&fa, theirs.get(), TOVIX_SUP_SOCKET_FD);
    char name[] = "tovix-supervisor";
    char* argv[] = {name, nullptr};
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, image.path.c_str(), &fa, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return {rc, std::system_category()};
    pid_ = pid;
    socket_ = std::move(ours);
    return {};
  }

  std::error_code send_once(const tovix_sup_start& start, const std::vector<int>& fds) {
    std::vector<char> control(CMSG_SPACE(fds.size() * sizeof(int)));
    struct iovec iov {
      const_cast<tovix_sup_start*>(&start), sizeof start
    };
    struct msghdr msg {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.data();
    msg.msg_controllen = control.size();
    struct cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
    std::memcpy(CMSG_DATA(c), fds.data(), fds.size() * sizeof(int));
    for (;;) {
      if (::sendmsg(socket_.get(), &msg, MSG_NOSIGNAL) >= 0) return {};
      if (errno != EINTR) return last_error();
    }
  }

  // Lets go of a supervisor that has gone: reaps it (it is our child).
  void drop() {
    socket_.reset();
    if (pid_ > 0) {
      int st;
      if (::waitpid(pid_, &st, WNOHANG) == 0) {  // still ours and not yet reaped: the pid cannot be another's
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
      }
    }
    pid_ = -1;
  }

  std::mutex mu_;
  pid_t owner_ = -1;  // the process that started it
  pid_t pid_ = -1;
  UniqueFd socket_;
};

Supervisor& supervisor() {
  static Supervisor s;
  return s;
}

}  // namespace

struct Child::Impl {
  pid_t prog = -1;
  UniqueFd control;  // our write end
  UniqueFd status;   // our read end, non-blocking
  UniqueFd in, out, err;
  std::optional<ExitStatus> exit;
  bool keeper_gone = false;

  // Reads status messages until one arrives or `timeout_ms` passes (-1: no limit).
  // Returns false at end of file (the keeper has gone).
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

  // The keeper closes the status pipe as it exits, after reaping every
  // process it had to end.
  void keeper_ended() {
    keeper_gone = true;
    // A keeper that went away without a word leaves the status unknown.
    if (!exit) exit = ExitStatus{128 + SIGKILL, SIGKILL};
  }

  void command(char c) {
    if (control) write_all(control.get(), std::string_view(&c, 1));
  }

  void finish(char how) {
    if (keeper_gone) return;
    command(how);
    control.reset();
    if (how == kLetGo && exit) {
      // Nothing is left to wait for: the keeper exits on its own.
      status.reset();
      keeper_gone = true;
      return;
    }
    while (pump(-1) && !exit) {
    }
    // Drain to end of file so the keeper is never blocked on a full pipe.
    while (pump(-1)) {
    }
    keeper_ended();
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
  if (!impl_->exit && !impl_->pump(0)) impl_->keeper_ended();
  return impl_->exit;
}

std::optional<ExitStatus> Child::wait_for(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!impl_->exit) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) break;
    if (!impl_->pump(int(std::min<long long>(left.count() + 1, 1 << 30)))) {
      impl_->keeper_ended();
      break;
    }
  }
  return impl_->exit;
}

ExitStatus Child::wait() {
  while (!impl_->exit) {
    if (!impl_->pump(-1)) impl_->keeper_ended();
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

  // The request the keeper reads first from its control pipe.
  tovix_sup_request request{0, std::uint32_t(options.argv.size()), 0};
  std::string body(sizeof request, '\0');
  auto add_text = [&](std::string_view t) {
    body += t;
    body += '\0';
  };
  add_text(cwd);
  add_text(program_text);
  for (const auto& a : options.argv) add_text(a);
  for (char** e = environ; e && *e; ++e, ++request.envc) add_text(*e);
  if (body.size() - sizeof request > TOVIX_SUP_MAX_REQUEST)
    return std::unexpected(std::make_error_code(std::errc::argument_list_too_long));
  request.bytes = std::uint32_t(body.size() - sizeof request);
  std::memcpy(body.data(), &request, sizeof request);

  // One attempt; `lost` when the status pipe closed without a word, as when
  // the supervisor died with the start message unread.
  auto start_once = [&](bool& lost) -> std::expected<Child, std::error_code> {
    auto make_pipe = [&](UniqueFd& r, UniqueFd& w) -> bool {
      int p[2];
      if (::pipe2(p, O_CLOEXEC) != 0) return false;
      r.reset(p[0]);
      w.reset(p[1]);
      return true;
    };
    UniqueFd control_r, control_w, status_r, status_w, in_r, in_w, out_r, out_w, err_r, err_w;
    if (!make_pipe(control_r, control_w) || !make_pipe(status_r, status_w)) return std::unexpected(last_error());
    if (options.in == Stdio::pipe && !make_pipe(in_r, in_w)) return std::unexpected(last_error());
    if (options.out == Stdio::pipe && !make_pipe(out_r, out_w)) return std::unexpected(last_error());
    if (options.err == Stdio::pipe && !make_pipe(err_r, err_w)) return std::unexpected(last_error());

    tovix_sup_start start{0};
    std::vector<int> fds{control_r.get(), status_w.get()};
    const UniqueFd* streams[] = {&in_r, &out_w, &err_w};
    for (std::uint32_t s = 0; s < 3; ++s) {
      if (!*streams[s]) continue;
      start.streams |= 1U << s;
      fds.push_back(streams[s]->get());
    }
    // What an empty pipe takes at once goes ahead of the start message, so that
    // the keeper finds the request waiting; a longer rest follows it.
    std::string_view ahead = std::string_view(body).substr(0, PIPE_BUF),
                     rest = std::string_view(body).substr(ahead.size());
    if (auto ec = write_all(control_w.get(), ahead)) return std::unexpected(ec);
    if (auto ec = supervisor().send(start, fds)) return std::unexpected(ec);
    control_r.reset();
    status_w.reset();
    in_r.reset();
    out_w.reset();
    err_w.reset();

    auto impl = std::make_unique<Impl>();
    impl->control = std::move(control_w);
    impl->status = std::move(status_r);
    impl->in = std::move(in_w);
    impl->out = std::move(out_r);
    impl->err = std::move(err_r);
    // A keeper that fails before reading all of it says why on the status pipe.
    if (!rest.empty()) (void)write_all(impl->control.get(), rest);

    // The first message says whether the program started.
    Msg m{};
    ssize_t n;
    do {
      n = ::read(impl->status.get(), &m, sizeof m);
    } while (n < 0 && errno == EINTR);
    if (n != sizeof m || m.kind != kStarted) {
      int e = (n == sizeof m && m.kind == kSpawnFailed) ? m.value : EIO;
      lost = n == 0;
      impl->control.reset();
      while (impl->pump(-1)) {
      }
      impl->keeper_gone = true;
      return std::unexpected(std::error_code(e, std::system_category()));
    }
    impl->prog = m.value;
    ::fcntl(impl->status.get(), F_SETFL, ::fcntl(impl->status.get(), F_GETFL) | O_NONBLOCK);
    return Child(std::move(impl));
  };
  bool lost = false;
  auto child = start_once(lost);
  if (!child && lost && supervisor().drop_if_gone()) child = start_once(lost);
  return child;
}

}  // namespace tovix::process
