/* The supervisor of child program trees, one per owner process and started
 * once (see protocol.h). It keeps one keeper, a fork of itself, waiting on the
 * socket; the keeper takes the next program asked for, and the supervisor
 * forks the next keeper while that program starts. A keeper is a child
 * subreaper, so that every descendant of its program stays below it (orphans
 * are re-parented there, not to init) and killing the tree reaches them all.
 * The keeper starts the program in a process group of its own, reports its
 * start and exit on the status pipe, and obeys the control pipe; when the
 * control pipe closes (the owner has gone) it kills the tree. A keeper does
 * not depend on the supervisor once it has its program: a supervisor that
 * dies leaves the running programs to their keepers.
 * Kept tiny: it is embedded in the library and started from memory, and a
 * fork of it costs little. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "protocol.h"

/* The largest request taken: far above what execve accepts. */
#define MAX_REQUEST (64u << 20)

static int status_fd = -1;

static void send_msg(int32_t kind, int32_t value) {
  struct tovix_sup_msg m = {kind, value};
  while (write(status_fd, &m, sizeof m) < 0 && errno == EINTR) {
  }
}

static int read_full(int fd, void* buf, size_t n) {
  char* p = buf;
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return -1;
    p += r;
    n -= (size_t)r;
  }
  return 0;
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

/* Splits `count` NUL-ended texts off `text` (of `bytes` bytes) into `out`. */
static int split_texts(char* text, size_t bytes, char** out, size_t count) {
  char* end = text + bytes;
  for (size_t i = 0; i < count; ++i) {
    char* nul = memchr(text, 0, (size_t)(end - text));
    if (!nul) return -1;
    out[i] = text;
    text = nul + 1;
  }
  return text == end ? 0 : -1;
}

/* What the supervisor ignores, so that a terminal's signals and a closed
 * pipe leave it and its keepers running; programs get them back at their
 * defaults. */
static const int ignored[] = {SIGINT, SIGQUIT, SIGHUP, SIGPIPE, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU};

/* The program, in a process group of its own with `streams` (-1: the null
 * device) as standard streams, default signals and nothing blocked; the rest
 * of our descriptors are close-on-exec. A vfork, as posix_spawn would do, but
 * without its round of every signal: a keeper has no handlers, only the
 * ignored signals to restore. */
static pid_t spawn_program(const char* cwd, const char* path, char** argv, char** envp, const int streams[3],
                           int null_fd, int* error) {
  volatile int failure = 0; /* written by the child, which shares our memory until it execs */
  pid_t pid = vfork();
  if (pid == 0) {
    setpgid(0, 0);
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    for (size_t i = 0; i < sizeof ignored / sizeof ignored[0]; ++i) sigaction(ignored[i], &dfl, NULL);
    for (int fd = 0; fd < 3; ++fd) dup2(streams[fd] >= 0 ? streams[fd] : null_fd, fd);
    if (cwd[0] && chdir(cwd) != 0) {
      failure = errno;
      _exit(127);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, NULL);
    execve(path, argv, envp);
    failure = errno;
    _exit(127);
  }
  if (pid < 0) {
    *error = errno;
    return -1;
  }
  if (failure) {
    *error = failure;
    while (waitpid(pid, NULL, 0) < 0 && errno == EINTR) {
    }
    return -1;
  }
  return pid;
}

/* Starts the program of the request on `control` with `streams` (-1: the null
 * device) as its standard streams; returns its pid, or -1 with the error sent. */
static pid_t start_program(int control, const int streams[3], int null_fd) {
  struct tovix_sup_request rq;
  if (read_full(control, &rq, sizeof rq) != 0 || rq.bytes > MAX_REQUEST || rq.argc == 0 || rq.argc > MAX_REQUEST ||
      rq.envc > MAX_REQUEST) {
    send_msg(TOVIX_SUP_SPAWN_FAILED, EIO);
    return -1;
  }
  size_t texts = 2 + (size_t)rq.argc + (size_t)rq.envc;
  char* text = malloc((size_t)rq.bytes + 1);
  /* the working folder, the program, argv and NULL, then envp and NULL */
  char** list = malloc((texts + 2) * sizeof *list);
  if (!text || !list) {
    send_msg(TOVIX_SUP_SPAWN_FAILED, ENOMEM);
    return -1;
  }
  if (read_full(control, text, rq.bytes) != 0) {
    send_msg(TOVIX_SUP_SPAWN_FAILED, EIO);
    return -1;
  }
  if (split_texts(text, rq.bytes, list, texts) != 0) {
    send_msg(TOVIX_SUP_SPAWN_FAILED, EINVAL);
    return -1;
  }
  /* Open the gap for the end of argv. */
  char** argv = list + 2;
  char** envp = argv + rq.argc + 1;
  memmove(envp, argv + rq.argc, rq.envc * sizeof *list);
  argv[rq.argc] = NULL;
  envp[rq.envc] = NULL;

  int error = 0;
  pid_t pid = spawn_program(list[0], list[1], argv, envp, streams, null_fd, &error);
  if (pid < 0) {
    send_msg(TOVIX_SUP_SPAWN_FAILED, error);
    return -1;
  }
  send_msg(TOVIX_SUP_STARTED, pid);
  return pid;
}

/* Runs the started program to its end: reports its exit, obeys the control
 * pipe, and kills the whole tree when told to or when the pipe closes. */
static void keep(int control, int sig_fd) {
  pid_t self = getpid();
  int killing = 0;
  for (;;) {
    if (killing) {
      kill(-prog, SIGKILL);
      kill_children(self);
      if (reap()) return;
      struct pollfd p = {sig_fd, POLLIN, 0};
      poll(&p, 1, 10);
      drain(sig_fd);
      continue;
    }
    if (reap() && prog_done) return;
    struct pollfd p[2] = {{control, POLLIN, 0}, {sig_fd, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    if (p[1].revents & POLLIN) drain(sig_fd);
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char c = 0;
      ssize_t n = read(control, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n == 1 && c == TOVIX_SUP_TERM) {
        kill(-prog, SIGTERM);
        continue;
      }
      if (n == 1 && c == TOVIX_SUP_LET_GO) return;
      killing = 1; /* kill, end of file or a read error */
    }
  }
}

/* Receives one start message; returns its descriptor count (0 for the end of
 * the socket, -1 to try again) with the descriptors in `fds`. */
static int receive(struct tovix_sup_start* start, int fds[5]) {
  union {
    struct cmsghdr align;
    char buf[CMSG_SPACE(5 * sizeof(int))];
  } control;
  struct iovec iov = {start, sizeof *start};
  struct msghdr msg;
  memset(&msg, 0, sizeof msg);
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control.buf;
  msg.msg_controllen = sizeof control.buf;
  ssize_t n = recvmsg(TOVIX_SUP_SOCKET_FD, &msg, MSG_CMSG_CLOEXEC);
  if (n == 0) return 0;
  if (n < 0) return errno == EINTR || errno == EAGAIN ? -1 : 0;
  int count = 0;
  for (struct cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    int got = (int)((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
    for (int i = 0; i < got; ++i) {
      int fd;
      memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      if (count < 5)
        fds[count++] = fd;
      else
        close(fd);
    }
  }
  int want = 2;
  for (int s = 0; s < 3; ++s)
    if (start->streams & (1u << s)) ++want;
  if (n != sizeof *start || count != want) {
    for (int i = 0; i < count; ++i) close(fds[i]);
    return -1;
  }
  return count;
}

/* Writes the heap and stack a start will write, so that the copies of the
 * supervisor's pages a fork owes are made while waiting, not while a program
 * waits to start. */
static void warm_up(void) {
  char* heap = malloc(64 * 1024);
  if (heap) memset(heap, 1, 64 * 1024);
  free(heap);
  volatile char stack[32 * 1024];
  for (size_t i = 0; i < sizeof stack; i += 512) stack[i] = 1;
}

/* A keeper, forked ahead of need: it gets ready, takes the next start message
 * off the socket, tells the supervisor (on `taken`) that it is no longer
 * waiting, and keeps that one program. */
static void serve(int taken, int null_fd) {
  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  int sig_fd = signalfd(-1, &chld, SFD_CLOEXEC | SFD_NONBLOCK);
  int ready = sig_fd >= 0 && prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0 ? 0 : errno;
  warm_up();

  struct tovix_sup_start start;
  int fds[5];
  int count;
  while ((count = receive(&start, fds)) < 0) {
  }
  if (count == 0) return; /* the owner has gone */
  pid_t self = getpid();
  while (write(taken, &self, sizeof self) < 0 && errno == EINTR) {
  }
  close(taken);
  close(TOVIX_SUP_SOCKET_FD);

  /* control, status, then the streams the flags name */
  int control = fds[0];
  status_fd = fds[1];
  int streams[3] = {-1, -1, -1};
  for (int s = 0, next = 2; s < 3; ++s)
    if (start.streams & (1u << s)) streams[s] = fds[next++];
  if (ready != 0)
    send_msg(TOVIX_SUP_SPAWN_FAILED, ready);
  else
    prog = start_program(control, streams, null_fd);
  /* The program's streams are its own now: let their ends close with it. */
  for (int fd = 0; fd < 3; ++fd)
    if (streams[fd] >= 0) close(streams[fd]);
  if (prog > 0) keep(control, sig_fd);
}

/* Reaps ended keepers; the waiting one among them has to be replaced. */
static void reap_keepers(pid_t* waiting) {
  for (;;) {
    pid_t r = waitpid(-1, NULL, WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    if (r == *waiting) *waiting = -1;
  }
}

int main(void) {
  /* Nothing of the owner's but the socket reaches a keeper or a program. */
  if (syscall(SYS_close_range, TOVIX_SUP_SOCKET_FD + 1U, ~0U, 0U) != 0)
    for (int fd = TOVIX_SUP_SOCKET_FD + 1; fd < 65536; ++fd) close(fd);

  struct sigaction ign;
  memset(&ign, 0, sizeof ign);
  ign.sa_handler = SIG_IGN;
  for (size_t i = 0; i < sizeof ignored / sizeof ignored[0]; ++i) sigaction(ignored[i], &ign, NULL);
  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_SETMASK, &chld, NULL);
  int sig_fd = signalfd(-1, &chld, SFD_CLOEXEC | SFD_NONBLOCK);
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  int taken[2];
  fcntl(TOVIX_SUP_SOCKET_FD, F_SETFD, FD_CLOEXEC);
  if (sig_fd < 0 || null_fd < 0 || pipe2(taken, O_CLOEXEC) != 0) return 1;

  /* One keeper always waits on the socket, so that starting a program costs
   * no fork. The supervisor itself never reads the socket: it only watches
   * for its end, the owner's death. */
  pid_t waiting = -1;
  for (;;) {
    if (waiting < 0) {
      waiting = fork();
      if (waiting == 0) {
        close(sig_fd);
        close(taken[0]);
        serve(taken[1], null_fd);
        _exit(0);
      }
    }
    struct pollfd p[3] = {{TOVIX_SUP_SOCKET_FD, 0, 0}, {taken[0], POLLIN, 0}, {sig_fd, POLLIN, 0}};
    if (poll(p, 3, waiting < 0 ? 100 : -1) < 0) continue; /* a failed fork is tried again */
    if (p[0].revents & (POLLHUP | POLLERR)) return 0;
    if (p[1].revents & POLLIN) {
      pid_t who;
      if (read(taken[0], &who, sizeof who) == sizeof who && who == waiting) waiting = -1;
    }
    if (p[2].revents & POLLIN) {
      drain(sig_fd);
      reap_keepers(&waiting);
    }
  }
}
