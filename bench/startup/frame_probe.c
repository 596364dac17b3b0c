// Starts one program on the X display and measures it from outside:
//  - first_ms: when the screen first differs from the screen before the start
//    (a window mapped, blank or not);
//  - ready_ms: when the screen first shows what it shows once it has settled
//    (no change for --settle-ms), i.e. the first screen the user can use;
//  - pss_kb: at --pss-at-ms after the start, the proportional set size summed
//    over the program and all its descendants (WebKit's web and network
//    processes), from /proc/PID/smaps_rollup; anon_kb is its anonymous part
//    (file pages count shared with every other process that maps the same
//    library, so pss_kb moves with what else runs on the machine).
// Then it ends the program (SIGTERM, SIGKILL after 5 s) and prints one line:
//   first_ms=N ready_ms=N pss_kb=N anon_kb=N processes=N
// The screen is read every 10 ms with XGetImage and kept as 16x16-pixel block
// sums; two screens are the same when under 0.5% of their blocks differ (a
// blinking caret changes one or two).
//   bench_startup_probe [--settle-ms N] [--pss-at-ms N] -- COMMAND [ARGS...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <ctype.h>
#include <dirent.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kBlock = 16, kMaxFrames = 4096, kMaxProcs = 4096 };

typedef struct {
  long ms;
  uint32_t* blocks;
} Frame;

static long now_ms(const struct timespec* t0) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (t.tv_sec - t0->tv_sec) * 1000 + (t.tv_nsec - t0->tv_nsec) / 1000000;
}

static void sleep_ms(long ms) {
  struct timespec d = {ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&d, NULL);
}

static void grab(Display* d, Window root, int w, int h, int bw, int bh, uint32_t* out) {
  XImage* img = XGetImage(d, root, 0, 0, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
  memset(out, 0, sizeof(uint32_t) * (size_t)(bw * bh));
  if (!img) return;
  for (int y = 0; y < h; ++y) {
    uint32_t* row = out + (y / kBlock) * bw;
    const uint32_t* line = (const uint32_t*)(img->data + (size_t)y * (size_t)img->bytes_per_line);
    for (int x = 0; x < w; ++x) {
      unsigned long p = img->bits_per_pixel == 32 ? line[x] : XGetPixel(img, x, y);
      row[x / kBlock] += (uint32_t)((p & 0xff) + ((p >> 8) & 0xff) + ((p >> 16) & 0xff));
    }
  }
  XDestroyImage(img);
}

static int differing(const uint32_t* a, const uint32_t* b, int n) {
  int count = 0;
  for (int i = 0; i < n; ++i) count += a[i] != b[i];
  return count;
}

// Whether `pid` descends from `root` by the parent links in `parents`.
static int descends(pid_t pid, pid_t root, const pid_t* pids, const pid_t* parents, int n) {
  for (int hops = 0; hops < 64 && pid > 1; ++hops) {
    if (pid == root) return 1;
    pid_t up = 0;
    for (int i = 0; i < n; ++i)
      if (pids[i] == pid) up = parents[i];
    pid = up;
  }
  return 0;
}

// One process's Pss and Pss_Anon (kB); false when it cannot be read.
static int pss_of(pid_t pid, long* pss, long* anon) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%d/smaps_rollup", (int)pid);
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  *pss = *anon = -1;
  while (fgets(line, sizeof line, f)) {
    sscanf(line, "Pss: %ld kB", pss);
    sscanf(line, "Pss_Anon: %ld kB", anon);
  }
  fclose(f);
  return *pss >= 0 && *anon >= 0;
}

static long tree_pss(pid_t root, int* processes, long* anon_total) {
  static pid_t pids[kMaxProcs], parents[kMaxProcs];
  int n = 0;
  DIR* proc = opendir("/proc");
  struct dirent* e;
  while (proc && (e = readdir(proc)) && n < kMaxProcs) {
    if (!isdigit((unsigned char)e->d_name[0])) continue;
    char path[300], buf[512];
    snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
    FILE* f = fopen(path, "r");
    if (!f) continue;
    size_t len = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[len] = 0;
    char* close = strrchr(buf, ')');
    int ppid = 0;
    if (!close || sscanf(close + 2, "%*c %d", &ppid) != 1) continue;
    pids[n] = (pid_t)atoi(e->d_name);
    parents[n] = (pid_t)ppid;
    ++n;
  }
  if (proc) closedir(proc);
  long total = 0;
  *processes = 0;
  *anon_total = 0;
  for (int i = 0; i < n; ++i) {
    if (!descends(pids[i], root, pids, parents, n)) continue;
    long kb, anon;
    if (!pss_of(pids[i], &kb, &anon)) continue;
    total += kb;
    *anon_total += anon;
    ++*processes;
  }
  return total;
}

int main(int argc, char** argv) {
  long settle_ms = 3000, pss_at_ms = 15000, limit_ms = 60000;
  int i = 1;
  for (; i < argc; ++i) {
    if (!strcmp(argv[i], "--settle-ms") && i + 1 < argc)
      settle_ms = atol(argv[++i]);
    else if (!strcmp(argv[i], "--pss-at-ms") && i + 1 < argc)
      pss_at_ms = atol(argv[++i]);
    else if (!strcmp(argv[i], "--")) {
      ++i;
      break;
    }
  }
  if (i >= argc) {
    fprintf(stderr, "usage: %s [--settle-ms N] [--pss-at-ms N] -- COMMAND [ARGS...]\n", argv[0]);
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  Window root = DefaultRootWindow(d);
  XWindowAttributes attrs;
  XGetWindowAttributes(d, root, &attrs);
  int w = attrs.width, h = attrs.height, bw = (w + kBlock - 1) / kBlock, bh = (h + kBlock - 1) / kBlock;
  int nblocks = bw * bh;
  static Frame frames[kMaxFrames];
  int nframes = 0;
  uint32_t* before = calloc((size_t)nblocks, sizeof(uint32_t));
  grab(d, root, w, h, bw, bh, before);

  struct timespec t0;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    execvp(argv[i], argv + i);
    perror("exec");
    _exit(127);
  }
  setpgid(child, child);

  // Keeps each distinct screen until one has stayed unchanged for settle_ms.
  uint32_t* cur = calloc((size_t)nblocks, sizeof(uint32_t));
  long last_change = 0;
  int tolerance = nblocks / 200;
  for (;;) {
    long t = now_ms(&t0);
    grab(d, root, w, h, bw, bh, cur);
    const uint32_t* prev = nframes ? frames[nframes - 1].blocks : before;
    if (differing(cur, prev, nblocks) > 0 && nframes < kMaxFrames) {
      frames[nframes].ms = t;
      frames[nframes].blocks = cur;
      ++nframes;
      cur = calloc((size_t)nblocks, sizeof(uint32_t));
      last_change = t;
    }
    int status;
    if (waitpid(child, &status, WNOHANG) == child) {
      fprintf(stderr, "the program ended early\n");
      return 1;
    }
    if (nframes && differing(frames[nframes - 1].blocks, before, nblocks) > tolerance && t - last_change >= settle_ms)
      break;
    if (t > limit_ms) {
      fprintf(stderr, "the screen did not settle\n");
      kill(-child, SIGKILL);
      return 1;
    }
    sleep_ms(10);
  }
  const uint32_t* settled = frames[nframes - 1].blocks;
  long first_ms = -1, ready_ms = -1;
  for (int f = 0; f < nframes; ++f) {
    if (first_ms < 0 && differing(frames[f].blocks, before, nblocks) > tolerance) first_ms = frames[f].ms;
    if (ready_ms < 0 && differing(frames[f].blocks, settled, nblocks) <= tolerance) ready_ms = frames[f].ms;
  }

  long wait = pss_at_ms - now_ms(&t0);
  if (wait > 0) sleep_ms(wait);
  int processes = 0;
  long anon = 0;
  long pss = tree_pss(child, &processes, &anon);

  kill(child, SIGTERM);
  for (int k = 0; k < 500; ++k) {
    int status;
    if (waitpid(child, &status, WNOHANG) == child) break;
    if (k == 499) kill(-child, SIGKILL);
    sleep_ms(10);
  }
  waitpid(child, NULL, WNOHANG);
  printf("first_ms=%ld ready_ms=%ld pss_kb=%ld anon_kb=%ld processes=%d\n", first_ms, ready_ms, pss, anon, processes);
  XCloseDisplay(d);
  return 0;
}
