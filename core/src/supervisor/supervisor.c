/* The supervisor of child program trees, one per owner process and started
 * once (see protocol.h). It hands each program asked for on its socket to a
 * keeper, a fork of itself made ahead of need and used again for program
 * after program, and keeps one idle keeper ready. A keeper is a child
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

/* Closes every descriptor from `first` on. */
static void close_from(int first) {
  if (syscall(SYS_close_range, (unsigned)first, ~0U, 0U) != 0)
    for (int fd = first; fd < 65536; ++fd) close(fd);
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
  if (read_full(control, &rq, sizeof rq) != 0 || rq.bytes > TOVIX_SUP_MAX_REQUEST || rq.argc == 0 ||
      rq.argc > TOVIX_SUP_MAX_REQUEST || rq.envc > TOVIX_SUP_MAX_REQUEST) {
    send_msg(TOVIX_SUP_SPAWN_FAILED, EIO);
    return -1;
  }
  size_t texts = 2 + (size_t)rq.argc + (size_t)rq.envc;
  char* text = malloc((size_t)rq.bytes + 1);
  /* the working folder, the program, argv and NULL, then envp and NULL */
  char** list = malloc((texts + 2) * sizeof *list);
  int error = 0;
  pid_t pid = -1;
  if (!text || !list)
    error = ENOMEM;
  else if (read_full(control, text, rq.bytes) != 0)
    error = EIO;
  else if (split_texts(text, rq.bytes, list, texts) != 0)
    error = EINVAL;
  if (!error) {
    /* Open the gap for the end of argv. */
    char** argv = list + 2;
    char** envp = argv + rq.argc + 1;
    memmove(envp, argv + rq.argc, rq.envc * sizeof *list);
    argv[rq.argc] = NULL;
    envp[rq.envc] = NULL;
    pid = spawn_program(list[0], list[1], argv, envp, streams, null_fd, &error);
  }
  free(text);
  free(list);
  if (pid < 0) {
    send_msg(TOVIX_SUP_SPAWN_FAILED, error);
    return -1;
  }
  send_msg(TOVIX_SUP_STARTED, pid);
  return pid;
}

/* Runs the started program to its end: reports its exit, obeys the control
 * pipe, and kills the whole tree when told to or when the pipe closes.
 * Returns 1 when no process of the tree is left. */
static int keep(int control, int sig_fd) {
  pid_t self = getpid();
  int killing = 0;
  for (;;) {
    if (killing) {
      kill(-prog, SIGKILL);
      kill_children(self);
      if (reap()) return 1;
      struct pollfd p = {sig_fd, POLLIN, 0};
      poll(&p, 1, 10);
      drain(sig_fd);
      continue;
    }
    if (reap() && prog_done) return 1;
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
      if (n == 1 && c == TOVIX_SUP_LET_GO) return reap();
      killing = 1; /* kill, end of file or a read error */
    }
  }
}

/* Receives one start message from `sock`; returns its descriptor count (0
 * for the end of the socket, -1 to try again) with the descriptors in `fds`. */
static int receive(int sock, struct tovix_sup_start* start, int fds[5]) {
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
  ssize_t n = recvmsg(sock, &msg, MSG_CMSG_CLOEXEC);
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

/* Sends a start message with copies of its descriptors on `sock`. */
static int forward(int sock, const struct tovix_sup_start* start, const int* fds, int count) {
  union {
    struct cmsghdr align;
    char buf[CMSG_SPACE(5 * sizeof(int))];
  } control;
  struct iovec iov = {(void*)start, sizeof *start};
  struct msghdr msg;
  memset(&msg, 0, sizeof msg);
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control.buf;
  msg.msg_controllen = CMSG_SPACE(count * sizeof(int));
  struct cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(count * sizeof(int));
  memcpy(CMSG_DATA(c), fds, count * sizeof(int));
  for (;;) {
    if (sendmsg(sock, &msg, MSG_NOSIGNAL) >= 0) return 0;
    if (errno != EINTR) return -1;
  }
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

/* A keeper: takes programs one at a time from the supervisor on `sock` and
 * keeps each; it says when it has taken one (the supervisor then closes its
 * copies of the descriptors), and after each whose tree has gone it says so
 * and waits for the next. A program that leaves descendants behind when let go takes
 * the keeper with it: they must not stay below the next program's keeper. */
static void serve(int sock, int null_fd) {
  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  int sig_fd = signalfd(-1, &chld, SFD_CLOEXEC | SFD_NONBLOCK);
  int ready = sig_fd >= 0 && prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0 ? 0 : errno;
  warm_up();
  for (;;) {
    struct tovix_sup_start start;
    int fds[5];
    int count = receive(sock, &start, fds);
    if (count == 0) return; /* the supervisor let us go, or has gone */
    if (count < 0) continue;
    send(sock, &(char){TOVIX_SUP_TAKEN}, 1, MSG_NOSIGNAL);
    /* control, status, then the streams the flags name */
    int control = fds[0];
    status_fd = fds[1];
    int streams[3] = {-1, -1, -1};
    for (int s = 0, next = 2; s < 3; ++s)
      if (start.streams & (1u << s)) streams[s] = fds[next++];
    prog = -1;
    prog_done = 0;
    if (ready != 0)
      send_msg(TOVIX_SUP_SPAWN_FAILED, ready);
    else
      prog = start_program(control, streams, null_fd);
    /* The program's streams are its own now: let their ends close with it. */
    for (int fd = 0; fd < 3; ++fd)
      if (streams[fd] >= 0) close(streams[fd]);
    int clean = prog > 0 ? keep(control, sig_fd) : ready == 0;
    close(control);
    close(status_fd);
    if (sig_fd >= 0) drain(sig_fd);
    if (!clean || send(sock, &(char){TOVIX_SUP_DONE}, 1, MSG_NOSIGNAL) != 1) return;
  }
}

/* The keepers: each with the supervisor's end of its socket and whether it
 * waits for a program. */
struct keeper {
  pid_t pid;
  int sock;
  int idle;
  /* The start message handed on and not yet taken: should the keeper die
   * first, it goes to another. */
  struct tovix_sup_start start;
  int fds[5];
  int fd_count;
};
static struct keeper* keepers;
static size_t keeper_count, keeper_room;
/* Idle keepers beyond this many are let go. */
#define SPARE_KEEPERS 2

static int idle_keepers(void) {
  int n = 0;
  for (size_t i = 0; i < keeper_count; ++i) n += keepers[i].idle;
  return n;
}

static void drop_keeper(size_t i) {
  close(keepers[i].sock);
  keepers[i] = keepers[--keeper_count];
}

static void close_all(const int* fds, int count) {
  for (int k = 0; k < count; ++k) close(fds[k]);
}

/* A keeper's descriptors besides 0-2: its socket and the null device. */
enum { KEEPER_SOCKET_FD = 3, KEEPER_NULL_FD = 4 };

/* Forks an idle keeper; -1 when that failed. */
static int fork_keeper(int null_fd) {
  if (keeper_count == keeper_room) {
    size_t room = keeper_room ? 2 * keeper_room : 8;
    struct keeper* grown = realloc(keepers, room * sizeof *grown);
    if (!grown) return -1;
    keepers = grown;
    keeper_room = room;
  }
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    /* Only its own socket and the null device: the owner's socket, the
     * other keepers' ends and the descriptors of start messages being handed
     * on stay with the supervisor (a pipe's end kept here would hold its
     * program's output open). */
    if (dup2(sv[1], KEEPER_SOCKET_FD) < 0 || dup2(null_fd, KEEPER_NULL_FD) < 0) _exit(1);
    close_from(KEEPER_NULL_FD + 1);
    fcntl(KEEPER_SOCKET_FD, F_SETFD, FD_CLOEXEC);
    fcntl(KEEPER_NULL_FD, F_SETFD, FD_CLOEXEC);
    serve(KEEPER_SOCKET_FD, KEEPER_NULL_FD);
    _exit(0);
  }
  close(sv[1]);
  if (pid < 0) {
    close(sv[0]);
    return -1;
  }
  keepers[keeper_count++] = (struct keeper){pid, sv[0], 1, {0}, {0}, 0};
  return 0;
}

/* Hands a start message to an idle keeper (forking one when none is idle),
 * which holds on to the descriptors until it has taken them. */
static void dispatch(const struct tovix_sup_start* start, int* fds, int count, int null_fd) {
  for (;;) {
    size_t i = 0;
    while (i < keeper_count && !keepers[i].idle) ++i;
    if (i == keeper_count && fork_keeper(null_fd) != 0) {
      status_fd = fds[1];
      send_msg(TOVIX_SUP_SPAWN_FAILED, errno);
      close_all(fds, count);
      return;
    }
    if (forward(keepers[i].sock, start, fds, count) == 0) {
      struct keeper* k = &keepers[i];
      k->idle = 0;
      k->start = *start;
      memcpy(k->fds, fds, count * sizeof *fds);
      k->fd_count = count;
      return;
    }
    drop_keeper(i); /* it has gone: try the next */
  }
}

/* A keeper has gone: its start message, if not yet taken, goes to another. */
static void keeper_gone(size_t i, int null_fd) {
  struct keeper k = keepers[i];
  drop_keeper(i);
  if (k.fd_count > 0) dispatch(&k.start, k.fds, k.fd_count, null_fd);
}

int main(void) {
  /* Nothing of the owner's but the socket reaches a keeper or a program. */
  close_from(TOVIX_SUP_SOCKET_FD + 1);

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
  fcntl(TOVIX_SUP_SOCKET_FD, F_SETFD, FD_CLOEXEC);
  if (sig_fd < 0 || null_fd < 0) return 1;

  struct pollfd* polls = NULL;
  size_t poll_room = 0;
  for (;;) {
    /* One keeper always waits, so that starting a program costs no fork. */
    if (idle_keepers() == 0) fork_keeper(null_fd);
    size_t n = 2 + keeper_count;
    if (n > poll_room) {
      struct pollfd* grown = realloc(polls, n * sizeof *grown);
      if (!grown) return 1;
      polls = grown;
      poll_room = n;
    }
    polls[0] = (struct pollfd){TOVIX_SUP_SOCKET_FD, POLLIN, 0};
    polls[1] = (struct pollfd){sig_fd, POLLIN, 0};
    for (size_t i = 0; i < keeper_count; ++i) polls[2 + i] = (struct pollfd){keepers[i].sock, POLLIN, 0};
    if (poll(polls, n, idle_keepers() ? -1 : 100) < 0) continue; /* a failed fork is tried again */

    /* What the keepers say, from the back, as dropping one moves the last
     * into its place (and a dispatch may add one at the end). */
    for (size_t i = n - 2; i-- > 0;) {
      short ev = polls[2 + i].revents;
      if (!ev) continue;
      struct keeper* k = &keepers[i];
      char said;
      ssize_t got;
      while ((got = recv(k->sock, &said, 1, MSG_DONTWAIT)) == 1) {
        if (said == TOVIX_SUP_TAKEN) {
          close_all(k->fds, k->fd_count);
          k->fd_count = 0;
        } else if (said == TOVIX_SUP_DONE) {
          k->idle = 1;
        }
      }
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        keeper_gone(i, null_fd);
      } else if (k->idle && idle_keepers() > SPARE_KEEPERS) {
        drop_keeper(i); /* its socket's end lets it go */
      }
    }
    if (polls[1].revents & POLLIN) {
      drain(sig_fd);
      while (waitpid(-1, NULL, WNOHANG) > 0) {
      }
    }
    if (polls[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      struct tovix_sup_start start;
      int fds[5];
      int count = receive(TOVIX_SUP_SOCKET_FD, &start, fds);
      if (count == 0) return 0; /* the owner has gone; idle keepers see their sockets close */
      if (count > 0) dispatch(&start, fds, count, null_fd);
    }
  }
}
