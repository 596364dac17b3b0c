#pragma once
// Child processes with pipes, run as a whole tree.
//
// Programs are started by one long-lived supervisor process of ours (a tiny
// program embedded in this library, started from memory with posix_spawn on
// first use and again whenever it has died). Each program gets a keeper of its
// own, a fork of the supervisor made ahead of need (and used again once the
// tree it kept has gone) and a child subreaper (PR_SET_CHILD_SUBREAPER):
// descendants that are orphaned — a daemon that double-forks, a `setsid`
// grandchild — stay below the program's keeper instead of escaping to init,
// and killing the tree reaches all of them and only them. The program itself
// runs in a process group of its own with its standard streams as asked, our
// environment as it is at the start, default signals and no other descriptor
// of ours. When this process dies, each keeper sees its control pipe close and
// kills its tree. Programs may be started from several threads at once.
//
// A Child has one owner thread; its standard streams may be read and written
// from other threads once taken.
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tovix::process {

namespace fs = std::filesystem;

// An owned file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

enum class Stdio { null, pipe };

struct SpawnOptions {
  // argv[0] is a path, or a name looked up on PATH (find_executable).
  std::vector<std::string> argv;
  std::optional<fs::path> cwd;
  Stdio in = Stdio::null;
  Stdio out = Stdio::pipe;
  Stdio err = Stdio::pipe;
};

struct ExitStatus {
  int code = 0;    // the exit code; 128 + the signal number when a signal ended it
  int signal = 0;  // the ending signal, 0 when the program exited
  bool operator==(const ExitStatus&) const = default;
};

class Child {
 public:
  // Starts the program. Errors: the program not found (no_such_file_or_directory),
  // a NUL byte in an argument (invalid_argument), exec or chdir failures (their errno).
  static std::expected<Child, std::error_code> spawn(const SpawnOptions& options);

  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  // A program still running is killed with its whole tree. After the program
  // has ended, descendants it left running are let go.
  ~Child();

  pid_t pid() const;  // the program's own process id
  // The parent's ends of the pipes asked for (empty when not a pipe or taken).
  UniqueFd take_stdin();
  UniqueFd take_stdout();
  UniqueFd take_stderr();

  // The program's exit status once it has ended (its descendants may live on).
  std::optional<ExitStatus> try_wait();
  std::optional<ExitStatus> wait_for(std::chrono::milliseconds limit);
  ExitStatus wait();

  // SIGTERM to the program's process group.
  void terminate();
  // SIGKILL to the program and every descendant; returns when all are gone.
  void kill_tree();
  // terminate(), then kill_tree() unless the program ended within `grace`.
  ExitStatus stop(std::chrono::milliseconds grace);

 private:
  struct Impl;
  explicit Child(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Writes all of `bytes` to a pipe or file; a closed reading end is the error
// broken_pipe, without a SIGPIPE for the process.
std::error_code write_all(int fd, std::string_view bytes);

// The first executable regular file named `name` in the folders of PATH (an
// empty entry is the current folder); a name containing "/" is taken as it is
// when it names an existing file. Nothing when PATH is unset or nothing matches.
std::optional<fs::path> find_executable(std::string_view name);

}  // namespace tovix::process
