#include "core/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace tovix::process {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace {

// Messages from the supervisor on the status pipe (one write each, atomic).
enum MsgKind : std::int32_t { kStarted = 1, kSpawnFailed = 2, kExited = 3 };
struct Msg {
  std::int32_t kind;
  std::int32_t value;  // pid, errno or wait status
};

// Commands to the supervisor on the control pipe. Its end of file means "kill".
constexpr char kTerm = 'T';
constexpr char kKill = 'K';
constexpr char kLetGo = 'D';

std::error_code last_error() { return {errno, std::system_category()}; }

ExitStatus from_wait_status(int st) {
  if (WIFSIGNALED(st)) return {128 + WTERMSIG(st), WTERMSIG(st)};
  return {WEXITSTATUS(st), 0};
}

// ---- supervisor side: runs in the forked child, async-signal-safe calls only ----

void raw_write(int fd, const void* data, std::size_t n) {
  auto* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= std::size_t(w);
  }
}

void send_msg(int fd, std::int32_t kind, std::int32_t value) {
  Msg m{kind, value};
  raw_write(fd, &m, sizeof m);
}

int sys_close_range(unsigned first, unsigned last, unsigned flags) {
  return int(::syscall(SYS_close_range, first, last, flags));
}

// Closes every descriptor from 3 up except those in keep (sorted, each >= 3).
void close_all_but(const int* keep, int n) {
  unsigned from = 3;
  for (int i = 0; i <= n; ++i) {
    unsigned to = i < n ? unsigned(keep[i]) : ~0U;
    if (to > from) {
      unsigned last = i < n ? to - 1 : ~0U;
      if (sys_close_range(from, last, 0) != 0) {
        unsigned stop = i < n ? to : 65536U;
        for (unsigned fd = from; fd < stop; ++fd) ::close(int(fd));
      }
    }
    if (i < n) from = unsigned(keep[i]) + 1;
  }
}

// Parses a decimal number; -1 when the text is not one.
long parse_pid(const char* s) {
  if (*s == 0) return -1;
  long v = 0;
  for (; *s; ++s) {
    if (*s < '0' || *s > '9') return -1;
    v = v * 10 + (*s - '0');
  }
  return v;
}

// The parent pid from /proc/<pid>/stat: "pid (comm) state ppid ...".
long read_ppid(long pid) {
  char path[64];
  char digits[24];
  int nd = 0;
  long p = pid;
  do {
    digits[nd++] = char('0' + p % 10);
    p /= 10;
  } while (p > 0);
  int len = 0;
  for (const char* pre = "/proc/"; *pre; ++pre) path[len++] = *pre;
  while (nd > 0) path[len++] = digits[--nd];
  for (const char* post = "/stat"; *post; ++post) path[len++] = *post;
  path[len] = 0;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[512];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return -1;
  buf[n] = 0;
  char* close_paren = nullptr;
  for (char* c = buf; *c; ++c)
    if (*c == ')') close_paren = c;
  if (!close_paren || close_paren[1] != ' ' || close_paren[2] == 0 || close_paren[3] != ' ') return -1;
  long v = 0;
  char* c = close_paren + 4;
  if (*c < '0' || *c > '9') return -1;
  for (; *c >= '0' && *c <= '9'; ++c) v = v * 10 + (*c - '0');
  return v;
}

// SIGKILL to every child of this process (and the group each may lead).
// Returns how many were found.
int kill_children(pid_t self) {
  int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return 0;
  int found = 0;
  alignas(8) char buf[4096];
  for (;;) {
    long n = ::syscall(SYS_getdents64, proc, buf, sizeof buf);
    if (n <= 0) break;
    for (long off = 0; off < n;) {
      auto* d = reinterpret_cast<struct dirent64*>(buf + off);
      off += d->d_reclen;
      long pid = parse_pid(d->d_name);
      if (pid <= 0 || read_ppid(pid) != self) continue;
      ++found;
      ::kill(-pid_t(pid), SIGKILL);
      ::kill(pid_t(pid), SIGKILL);
    }
  }
  ::close(proc);
  return found;
}

struct SupervisorArgs {
  int control_r, status_w, in_r, out_w, err_w, null_fd;
  const posix_spawn_file_actions_t* actions;
  const posix_spawnattr_t* attr;
  const char* program;
  char* const* argv;
  char* const* envp;
};

[[noreturn]] void supervisor_main(const SupervisorArgs& a) {
  int keep[6];
  int nk = 0;
  for (int fd : {a.control_r, a.status_w, a.in_r, a.out_w, a.err_w, a.null_fd})
    if (fd >= 3) keep[nk++] = fd;
  for (int i = 1; i < nk; ++i)  // insertion sort: a handful of descriptors
    for (int j = i; j > 0 && keep[j - 1] > keep[j]; --j) std::swap(keep[j - 1], keep[j]);
  close_all_but(keep, nk);

  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  for (int s : {SIGINT, SIGQUIT, SIGHUP, SIGPIPE, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU}) ::sigaction(s, &ign, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGCHLD, &dfl, nullptr);
  // The program starts with every signal at its default and none blocked
  // (POSIX_SPAWN_SETSIGDEF / SETSIGMASK below).
  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  ::sigprocmask(SIG_SETMASK, &chld, nullptr);
  int sig_fd = ::signalfd(-1, &chld, SFD_CLOEXEC | SFD_NONBLOCK);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);

  if (sig_fd < 0) {
    send_msg(a.status_w, kSpawnFailed, errno);
    ::_exit(0);
  }

  // posix_spawn (a vfork-style clone) spares a second copy of our address
  // space; its attributes and file actions were prepared before the fork.
  pid_t self = ::getpid();
  pid_t prog = -1;
  int rc = ::posix_spawn(&prog, a.program, a.actions, a.attr, a.argv, a.envp);
  for (int fd : {a.in_r, a.out_w, a.err_w})
    if (fd >= 0) ::close(fd);
  if (rc != 0) {
    send_msg(a.status_w, kSpawnFailed, rc);
    ::_exit(0);
  }
  send_msg(a.status_w, kStarted, prog);

  bool prog_done = false;
  bool killing = false;
  // Reaps what has ended; true when no child is left at all.
  auto reap = [&]() -> bool {
    for (;;) {
      int st;
      pid_t r = ::waitpid(-1, &st, WNOHANG);
      if (r > 0) {
        if (r == prog && !prog_done) {
          prog_done = true;
          send_msg(a.status_w, kExited, st);
        }
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      return r < 0 && errno == ECHILD;
    }
  };

  for (;;) {
    if (killing) {
      ::kill(-prog, SIGKILL);
      kill_children(self);
      if (reap()) ::_exit(0);
      struct pollfd p {sig_fd, POLLIN, 0};
      ::poll(&p, 1, 10);
      signalfd_siginfo info;
      while (::read(sig_fd, &info, sizeof info) > 0) {
      }
      continue;
    }
    if (reap() && prog_done) ::_exit(0);
    struct pollfd p[2] = {{a.control_r, POLLIN, 0}, {sig_fd, POLLIN, 0}};
    int r = ::poll(p, 2, -1);
    if (r < 0) continue;
    if (p[1].revents & POLLIN) {
      signalfd_siginfo info;
      while (::read(sig_fd, &info, sizeof info) > 0) {
      }
    }
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char c = 0;
      ssize_t n = ::read(a.control_r, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n == 1 && c == kTerm) {
        ::kill(-prog, SIGTERM);
        continue;
      }
      if (n == 1 && c == kLetGo) ::_exit(0);
      killing = true;  // kKill, end of file or a read error
    }
  }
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
        struct pollfd p {status.get(), POLLIN, 0};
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
    if (control) process::write_all(control.get(), std::string_view(&c, 1));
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

  std::vector<char*> argv;
  for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // Descriptors stay above 0-2 (a parent started with a closed standard
  // stream would otherwise get one there, and the dup2 onto it would be lost).
  auto above_std = [](int fd) {
    if (fd < 0 || fd > 2) return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
  };
  auto make_pipe = [&](UniqueFd& r, UniqueFd& w) -> bool {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return false;
    r.reset(above_std(p[0]));
    w.reset(above_std(p[1]));
    return r && w;
  };
  UniqueFd control_r, control_w, status_r, status_w, in_r, in_w, out_r, out_w, err_r, err_w;
  if (!make_pipe(control_r, control_w) || !make_pipe(status_r, status_w)) return std::unexpected(last_error());
  if (options.in == Stdio::pipe && !make_pipe(in_r, in_w)) return std::unexpected(last_error());
  if (options.out == Stdio::pipe && !make_pipe(out_r, out_w)) return std::unexpected(last_error());
  if (options.err == Stdio::pipe && !make_pipe(err_r, err_w)) return std::unexpected(last_error());
  UniqueFd null_fd(above_std(::open("/dev/null", O_RDWR | O_CLOEXEC)));
  if (!null_fd) return std::unexpected(last_error());

  // What the program gets: its own process group, default signals, nothing
  // blocked, the three streams and the working folder. Every other descriptor
  // of the supervisor is close-on-exec.
  struct Actions {
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    Actions() {
      posix_spawn_file_actions_init(&fa);
      posix_spawnattr_init(&attr);
    }
    ~Actions() {
      posix_spawn_file_actions_destroy(&fa);
      posix_spawnattr_destroy(&attr);
    }
  } sp;
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setflags(&sp.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&sp.attr, 0);
  posix_spawnattr_setsigdefault(&sp.attr, &all);
  posix_spawnattr_setsigmask(&sp.attr, &none);
  posix_spawn_file_actions_adddup2(&sp.fa, in_r ? in_r.get() : null_fd.get(), 0);
  posix_spawn_file_actions_adddup2(&sp.fa, out_w ? out_w.get() : null_fd.get(), 1);
  posix_spawn_file_actions_adddup2(&sp.fa, err_w ? err_w.get() : null_fd.get(), 2);
  if (options.cwd) posix_spawn_file_actions_addchdir_np(&sp.fa, cwd.c_str());

  SupervisorArgs args{control_r.get(), status_w.get(), in_r.get(), out_w.get(), err_w.get(), null_fd.get(),
                      &sp.fa, &sp.attr, program_text.c_str(), argv.data(), environ};
  pid_t sup = ::fork();
  if (sup < 0) return std::unexpected(last_error());
  if (sup == 0) supervisor_main(args);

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
