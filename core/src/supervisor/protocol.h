/* Between core/src/process.cpp and the supervisor process (supervisor.c).
 *
 * One supervisor serves its owner for as long as it lives. Its descriptors:
 * 0-2 the null device, 3 its end of a SOCK_SEQPACKET socket pair with the
 * owner. Each message on the socket asks for one program: a tovix_sup_start
 * carrying, as SCM_RIGHTS, the command's control pipe (read end), its status
 * pipe (write end) and then, in this order, the standard streams the flags
 * name (the others are the null device). The end of the socket means the
 * owner has gone; the supervisor then exits.
 *
 * The supervisor hands the message on to an idle keeper, a fork of itself
 * made ahead of need, over a socket pair of the same kind: a child subreaper
 * that starts the program, reports on the status pipe and obeys the control
 * pipe; it kills the program's tree when the control pipe closes. A keeper
 * says when it has taken the message, and when its program's tree has gone
 * (and it waits for the next).
 *
 * The control pipe first carries the request: a tovix_sup_request, then
 * `bytes` bytes of NUL-ended texts: the working folder ("" to stay), the
 * program's path, its `argc` arguments and its `envc` environment entries.
 * Control bytes follow. */
#ifndef TOVIX_SUPERVISOR_PROTOCOL_H
#define TOVIX_SUPERVISOR_PROTOCOL_H

#include <stdint.h>

enum { TOVIX_SUP_SOCKET_FD = 3 };

/* Which standard streams the start message carries. */
enum { TOVIX_SUP_IN = 1, TOVIX_SUP_OUT = 2, TOVIX_SUP_ERR = 4 };
struct tovix_sup_start {
  uint32_t streams;
};

/* The largest request taken: far above what execve accepts. */
#define TOVIX_SUP_MAX_REQUEST (64u << 20)
struct tovix_sup_request {
  uint32_t bytes;
  uint32_t argc;
  uint32_t envc;
};

/* Status messages, one write each (atomic on a pipe). */
enum { TOVIX_SUP_STARTED = 1, TOVIX_SUP_SPAWN_FAILED = 2, TOVIX_SUP_EXITED = 3 };
struct tovix_sup_msg {
  int32_t kind;
  int32_t value; /* pid, errno or wait status */
};

/* From a keeper to the supervisor: the start message is taken; the program's
 * tree has gone and the keeper waits for the next. */
#define TOVIX_SUP_TAKEN 't'
#define TOVIX_SUP_DONE 'd'

/* Control bytes. End of file means kill. */
#define TOVIX_SUP_TERM 'T'   /* SIGTERM to the program's process group */
#define TOVIX_SUP_KILL 'K'   /* kill the whole tree, reap it, exit */
#define TOVIX_SUP_LET_GO 'D' /* exit now; descendants still running are left alone */

#endif
