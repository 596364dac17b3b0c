/* Between a Child (core/src/process.cpp) and its supervisor process
 * (supervisor.c). Descriptors of the supervisor: 0-2 the program's standard
 * streams (replaced by the null device once the program has them), 3 the
 * control pipe (read), 4 the status pipe (write).
 * Arguments: argv[1] working folder ("" to stay), argv[2] the program's path,
 * argv[3]... the program's own argument vector. */
#ifndef TOVIX_SUPERVISOR_PROTOCOL_H
#define TOVIX_SUPERVISOR_PROTOCOL_H

#include <stdint.h>

enum { TOVIX_SUP_CONTROL_FD = 3, TOVIX_SUP_STATUS_FD = 4 };

/* Status messages, one write each (atomic on a pipe). */
enum { TOVIX_SUP_STARTED = 1, TOVIX_SUP_SPAWN_FAILED = 2, TOVIX_SUP_EXITED = 3 };
struct tovix_sup_msg {
  int32_t kind;
  int32_t value; /* pid, errno or wait status */
};

/* Control bytes. End of file means kill. */
#define TOVIX_SUP_TERM 'T'   /* SIGTERM to the program's process group */
#define TOVIX_SUP_KILL 'K'   /* kill the whole tree, reap it, exit */
#define TOVIX_SUP_LET_GO 'D' /* exit now; descendants still running are left alone */

#endif
