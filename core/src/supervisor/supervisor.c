/* The supervisor of one child program: a child subreaper, so that every
 * descendant of the program stays below it (orphans are re-parented here,
 * not to init), and killing the tree reaches them all. It starts the program
 * in a process group of its own, reports its start and exit on the status
 * pipe, and obeys the control pipe; when the control pipe closes (the owner
 * has gone) it kills the tree. Kept tiny: it is embedded in the library and
 * started from memory. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "protocol.h"

extern char** environ;

static void send_msg(int32_t kind, int32_t value) {
  struct tovix_sup_msg m = {kind, value};
  while (write(TOVIX_SUP_STATUS_FD, &m, sizeof m) < 0 && errno == EINTR) {
  }
}

/* The parent pid from /proc/<pid>/stat: "pid (comm) state ppid ...". */
static long read_ppid(const char* pid) {
  char path[300], buf[512];
  snprintf(path, sizeof path, "/proc/%s/stat", pid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return -1;
  buf[n] = 0;
  char* paren = strrchr(buf, ')');
  if (!paren || paren[1] != ' ' || !paren[2] || paren[3] != ' ') return -1;
  return strtol(paren + 4, NULL, 10);
}

/* SIGKILL to every child of this process and the group each may lead. */
static void kill_children(pid_t self) {
  DIR* d = opendir("/proc");
  if (!d) return;
  struct dirent* e;
  while ((e = readdir(d))) {
    char* end;
    long pid = strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end || read_ppid(e->d_name) != self) continue;
    kill(-(pid_t)pid, SIGKILL);
    kill((pid_t)pid, SIGKILL);
  }
  closedir(d);
}

static pid_t prog = -1;
static int prog_done = 0;

/* Reaps what has ended; 1 when no child is left at all. */
static int reap(void) {
  for (;;) {
    int st;
    pid_t r = waitpid(-1, &st, WNOHANG);
    if (r > 0) {
      if (r == prog && !prog_done) {
        prog_done = 1;
        send_msg(TOVIX_SUP_EXITED, st);
      }
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    return r < 0 && errno == ECHILD;
  }
}

static void drain(int sig_fd) {
  struct signalfd_siginfo info;
  while (read(sig_fd, &info, sizeof info) > 0) {
  }
}

int main(int argc, char** argv) {
  /* Nothing of the owner's but the five descriptors reaches the program. */
  if (syscall(SYS_close_range, 5U, ~0U, 0U) != 0)
    for (int fd = 5; fd < 65536; ++fd) close(fd);
  if (argc < 4) return 125;
  const char* cwd = argv[1];
  const char* program = argv[2];

  struct sigaction ign;
  memset(&ign, 0, sizeof ign);
  ign.sa_handler = SIG_IGN;
  int ignored[] = {SIGINT, SIGQUIT, SIGHUP, SIGPIPE, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU};
  for (size_t i = 0; i < sizeof ignored / sizeof ignored[0]; ++i) sigaction(ignored[i], &ign, NULL);
  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_SETMASK, &chld, NULL);
  int sig_fd = signalfd(-1, &chld, SFD_CLOEXEC | SFD_NONBLOCK);
  fcntl(TOVIX_SUP_CONTROL_FD, F_SETFD, FD_CLOEXEC);
  fcntl(TOVIX_SUP_STATUS_FD, F_SETFD, FD_CLOEXEC);
  if (sig_fd < 0 || prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
    send_msg(TOVIX_SUP_SPAWN_FAILED, errno);
    return 0;
  }

  /* The program: its own process group, default signals, nothing blocked. */
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t fa;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_init(&fa);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  if (cwd[0]) posix_spawn_file_actions_addchdir_np(&fa, cwd);
  int rc = posix_spawn(&prog, program, &fa, &attr, argv + 3, environ);

  /* The program's streams are its own now: let their ends close with it. */
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd = 0; fd < 3; ++fd) dup2(null_fd, fd);
  if (rc != 0) {
    send_msg(TOVIX_SUP_SPAWN_FAILED, rc);
    return 0;
  }
  send_msg(TOVIX_SUP_STARTED, prog);

  pid_t self = getpid();
  int killing = 0;
  for (;;) {
    if (killing) {
      kill(-prog, SIGKILL);
      kill_children(self);
      if (reap()) return 0;
      struct pollfd p = {sig_fd, POLLIN, 0};
      poll(&p, 1, 10);
      drain(sig_fd);
      continue;
    }
    if (reap() && prog_done) return 0;
    struct pollfd p[2] = {{TOVIX_SUP_CONTROL_FD, POLLIN, 0}, {sig_fd, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    if (p[1].revents & POLLIN) drain(sig_fd);
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char c = 0;
      ssize_t n = read(TOVIX_SUP_CONTROL_FD, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n == 1 && c == TOVIX_SUP_TERM) {
        kill(-prog, SIGTERM);
        continue;
      }
      if (n == 1 && c == TOVIX_SUP_LET_GO) return 0;
      killing = 1; /* kill, end of file or a read error */
    }
  }
}
