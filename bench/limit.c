/* Times one system call alone in a loop, in the game directory it is run in,
 * with the arguments and in the conditions the floor made it in. Each
 * iteration does what the call needs untimed (opens the file a close
 * closes, makes the file an unlink removes, writes the fresh data an fsync
 * flushes, renames back what a rename moved), then the call between two
 * readings of the process's CPU clock and of the monotonic clock. An empty
 * timed section, measured the same way, is taken off.
 *   limit ITERATIONS BATCHES CALL ARGS...
 * Prints the median over the batches of the CPU and the wall nanoseconds of
 * one call. The calls and their arguments (numbers as the trace gives them):
 *   openat PATH FLAGS MODE RET       close PATH OFLAGS
 *   fstat PATH OFLAGS FLAGS          newfstatat PATH FLAGS RET
 *   flock PATH OFLAGS OP             getdents64 PATH OFLAGS COUNT ATEND RET
 *   read PATH OFLAGS COUNT POS RET   pread64 PATH OFLAGS COUNT OFFSET RET
 *   write PATH OFLAGS MODE COUNT POS FRESH RET
 *   pwrite64 PATH OFLAGS COUNT OFFSET RET
 *   lseek PATH OFLAGS OFFSET WHENCE POS RET
 *   fsync PATH OFLAGS dir|fresh|file DIRTY MODE NAME
 *   fchmod PATH OFLAGS MODE OLDMODE  rename OLD NEW NEWSIZE
 *   unlink PATH                      getrandom COUNT FLAGS RET
 *   brk DELTA                        null
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

enum call {
  kNull,
  kOpenat,
  kClose,
  kFstat,
  kNewfstatat,
  kFlock,
  kGetdents,
  kRead,
  kPread,
  kWrite,
  kPwrite,
  kLseek,
  kFsync,
  kFchmod,
  kRename,
  kUnlink,
  kGetrandom,
  kBrk,
};

static const char* const kNames[] = {
    "null",       "openat", "close",   "fstat",  "newfstatat", "flock",
    "getdents64", "read",   "pread64", "write",  "pwrite64",   "lseek",
    "fsync",      "fchmod", "rename",  "unlink", "getrandom",  "brk",
};

enum { kDir, kFresh, kFile };

/* One call with its arguments and the state its loop keeps. */
struct job {
  enum call call;
  const char* path;
  const char* path2;
  int oflags;
  long a, b, c, d;
  long ret;
  int has_ret;
  int fd;
  int existed;
  char* buf;
  size_t size;
  mode_t mode;
  intptr_t brk0;
};

static void die(const char* what) {
  fprintf(stderr, "limit: %s: %s\n", what, strerror(errno));
  exit(1);
}

static long num(const char* s) {
  char* end;
  errno = 0;
  long v = strtol(s, &end, 0);
  if (errno != 0 || *end != '\0' || end == s) {
    fprintf(stderr, "limit: not a number: %s\n", s);
    exit(2);
  }
  return v;
}

static int64_t clock_ns(clockid_t id) {
  struct timespec t;
  clock_gettime(id, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

/* The file's flags without those that make it: the file is there already. */
static int open_fd(const char* path, int oflags) {
  int fd = open(path, oflags & ~(O_CREAT | O_EXCL | O_TRUNC), 0600);
  if (fd < 0) die(path);
  return fd;
}

/* The bytes of a file, to write back where a call writes or recreates it. */
static char* own_bytes(const char* path, size_t* size, mode_t* mode) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) die(path);
  struct stat st;
  if (fstat(fd, &st) != 0) die(path);
  char* buf = calloc((size_t)st.st_size + 1, 1);
  if (buf == NULL) die("calloc");
  ssize_t got = pread(fd, buf, (size_t)st.st_size, 0);
  if (got < 0) die(path);
  close(fd);
  *size = (size_t)got;
  if (mode != NULL) *mode = st.st_mode & 07777;
  return buf;
}

static char* zeroed(size_t size) {
  char* buf = calloc(size + 1, 1);
  if (buf == NULL) die("calloc");
  return buf;
}

static void make_file(const char* path, int oflags, mode_t mode,
                      const char* bytes, size_t size) {
  int fd = open(path, oflags | O_CREAT | O_EXCL, mode);
  if (fd < 0) die(path);
  if (size > 0 && write(fd, bytes, size) != (ssize_t)size) die(path);
  close(fd);
}

static int exists(const char* path) {
  struct stat st;
  return fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

static void setup(struct job* j) {
  switch (j->call) {
    case kNull:
    case kNewfstatat:
    case kGetrandom:
      if (j->call == kGetrandom) j->buf = zeroed((size_t)j->a);
      break;
    case kOpenat:
      j->existed = exists(j->path);
      break;
    case kClose:
      break;
    case kFstat:
    case kFlock:
    case kRead:
    case kPread:
    case kLseek:
    case kFchmod:
      j->fd = open_fd(j->path, j->oflags);
      if (j->call == kRead || j->call == kPread) j->buf = zeroed((size_t)j->a);
      break;
    case kGetdents:
      j->fd = open_fd(j->path, j->oflags);
      j->buf = zeroed((size_t)j->a);
      if (j->b) {
        while (getdents64(j->fd, j->buf, (size_t)j->a) > 0) {
        }
      }
      break;
    case kWrite:
      if (j->d) {
        j->buf = zeroed((size_t)(j->b + j->c));
      } else {
        j->buf = own_bytes(j->path, &j->size, NULL);
        if (j->size < (size_t)(j->b + j->c)) {
          j->buf = realloc(j->buf, (size_t)(j->b + j->c));
          memset(j->buf + j->size, ' ', (size_t)(j->b + j->c) - j->size);
        }
        j->fd = open_fd(j->path, j->oflags);
      }
      break;
    case kPwrite:
      j->buf = own_bytes(j->path, &j->size, NULL);
      if (j->size < (size_t)(j->a + j->b)) {
        j->buf = realloc(j->buf, (size_t)(j->a + j->b));
        memset(j->buf + j->size, ' ', (size_t)(j->a + j->b) - j->size);
      }
      j->fd = open_fd(j->path, j->oflags);
      break;
    case kFsync:
      if (j->a == kDir) {
        j->fd = open_fd(j->path, j->oflags);
      } else if (j->a == kFresh) {
        j->buf = zeroed((size_t)j->b);
      } else {
        j->buf = own_bytes(j->path, &j->size, NULL);
        if ((size_t)j->b > j->size) j->b = (long)j->size;
        j->fd = open_fd(j->path, j->oflags);
      }
      break;
    case kRename:
      if (j->a >= 0) j->buf = own_bytes(j->path2, &j->size, &j->mode);
      break;
    case kUnlink:
      j->buf = own_bytes(j->path, &j->size, &j->mode);
      break;
    case kBrk:
      j->brk0 = (intptr_t)syscall(SYS_brk, 0);
      break;
  }
}

/* The untimed work an iteration does before its call. */
static void before(struct job* j) {
  switch (j->call) {
    case kClose:
      j->fd = open_fd(j->path, j->oflags);
      break;
    case kGetdents:
      if (!j->b) lseek(j->fd, 0, SEEK_SET);
      break;
    case kRead:
      lseek(j->fd, j->b, SEEK_SET);
      break;
    case kLseek:
      lseek(j->fd, j->c, SEEK_SET);
      break;
    case kWrite:
      if (j->d) {
        unlink(j->path);
        j->fd = open(j->path, j->oflags, (mode_t)j->a);
        if (j->fd < 0) die(j->path);
        if (j->c > 0 && write(j->fd, j->buf, (size_t)j->c) != j->c) {
          die(j->path);
        }
      } else {
        lseek(j->fd, j->c, SEEK_SET);
      }
      break;
    case kFsync:
      if (j->a == kDir) {
        /* The directory changed since it was last flushed. */
        if (rename(j->path2, ".zw-limit.tmp") != 0 ||
            rename(".zw-limit.tmp", j->path2) != 0) {
          die(j->path2);
        }
      } else if (j->a == kFresh) {
        unlink(j->path);
        j->fd = open(j->path, j->oflags | O_CREAT | O_EXCL, (mode_t)j->c);
        if (j->fd < 0) die(j->path);
        if (write(j->fd, j->buf, (size_t)j->b) != j->b) die(j->path);
      } else if (pwrite(j->fd, j->buf, (size_t)j->b, 0) != j->b) {
        die(j->path);
      }
      break;
    case kFchmod:
      fchmod(j->fd, (mode_t)j->b);
      break;
    case kRename:
      if (j->a >= 0 && !exists(j->path2)) {
        make_file(j->path2, O_WRONLY | O_CLOEXEC, j->mode, j->buf, j->size);
      }
      break;
    case kUnlink:
      if (!exists(j->path)) {
        make_file(j->path, O_WRONLY | O_CLOEXEC, j->mode, j->buf, j->size);
      }
      break;
    default:
      break;
  }
}

/* The call itself: its result. */
static long timed(struct job* j) {
  struct stat st;
  switch (j->call) {
    case kNull:
      return 0;
    case kOpenat:
      return j->fd = openat(AT_FDCWD, j->path, j->oflags, (mode_t)j->a);
    case kClose:
      return close(j->fd);
    case kFstat:
      return fstatat(j->fd, "", &st, (int)j->a);
    case kNewfstatat:
      return fstatat(AT_FDCWD, j->path, &st, (int)j->a);
    case kFlock:
      return flock(j->fd, (int)j->a);
    case kGetdents:
      return getdents64(j->fd, j->buf, (size_t)j->a);
    case kRead:
      return read(j->fd, j->buf, (size_t)j->a);
    case kPread:
      return pread(j->fd, j->buf, (size_t)j->a, j->b);
    case kWrite:
      return write(j->fd, j->buf + j->c, (size_t)j->b);
    case kPwrite:
      return pwrite(j->fd, j->buf + j->b, (size_t)j->a, j->b);
    case kLseek:
      return lseek(j->fd, j->a, (int)j->b);
    case kFsync:
      return fsync(j->fd);
    case kFchmod:
      return fchmod(j->fd, (mode_t)j->a);
    case kRename:
      return rename(j->path, j->path2);
    case kUnlink:
      return unlink(j->path);
    case kGetrandom:
      return getrandom(j->buf, (size_t)j->a, (unsigned)j->b);
    case kBrk:
      return syscall(SYS_brk, j->a == 0 ? 0 : j->brk0 + j->a);
  }
  return -1;
}

/* The untimed work an iteration does after its call. */
static void after(struct job* j, long result) {
  switch (j->call) {
    case kOpenat:
      if (result >= 0) close((int)result);
      if (!j->existed) unlink(j->path);
      break;
    case kFlock:
      if (j->a & (LOCK_EX | LOCK_SH)) flock(j->fd, LOCK_UN);
      break;
    case kWrite:
      if (j->d) close(j->fd);
      break;
    case kFsync:
      if (j->a == kFresh) close(j->fd);
      break;
    case kRename:
      if (rename(j->path2, j->path) != 0) die(j->path2);
      break;
    case kBrk:
      if (j->a != 0) syscall(SYS_brk, j->brk0);
      break;
    default:
      break;
  }
}

/* The call gave what it gave in the trace: the same bytes, or the same
 * success or failure. */
static void check(const struct job* j, long result) {
  if (!j->has_ret) {
    if (result >= 0 || j->call == kBrk) return;
  } else if (j->ret < 0
                 ? result < 0
                 : result >= 0 && (j->call == kOpenat || result == j->ret)) {
    return;
  }
  fprintf(stderr, "limit: %s %s gave %ld (%s), not as in the trace\n",
          kNames[j->call], j->path ? j->path : "", result,
          result < 0 ? strerror(errno) : "");
  exit(1);
}

static int by_value(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static double median(double* values, int n) {
  qsort(values, (size_t)n, sizeof *values, by_value);
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

/* The medians over the batches of the CPU and wall time of one call; a
 * first batch warms the caches and is not counted. */
static void measure(struct job* j, int iterations, int batches, double* cpu,
                    double* wall) {
  double* cpus = calloc((size_t)batches, sizeof *cpus);
  double* walls = calloc((size_t)batches, sizeof *walls);
  if (cpus == NULL || walls == NULL) die("calloc");
  for (int batch = -1; batch < batches; ++batch) {
    int64_t cpu_sum = 0, wall_sum = 0;
    for (int i = 0; i < iterations; ++i) {
      before(j);
      int64_t c0 = clock_ns(CLOCK_PROCESS_CPUTIME_ID);
      int64_t w0 = clock_ns(CLOCK_MONOTONIC);
      long result = timed(j);
      int64_t w1 = clock_ns(CLOCK_MONOTONIC);
      int64_t c1 = clock_ns(CLOCK_PROCESS_CPUTIME_ID);
      check(j, result);
      after(j, result);
      cpu_sum += c1 - c0;
      wall_sum += w1 - w0;
    }
    if (batch >= 0) {
      cpus[batch] = (double)cpu_sum / iterations;
      walls[batch] = (double)wall_sum / iterations;
    }
  }
  *cpu = median(cpus, batches);
  *wall = median(walls, batches);
  free(cpus);
  free(walls);
}

static enum call call_named(const char* name) {
  for (size_t i = 0; i < sizeof kNames / sizeof *kNames; ++i) {
    if (strcmp(kNames[i], name) == 0) return (enum call)i;
  }
  fprintf(stderr, "limit: no such call: %s\n", name);
  exit(2);
}

/* The arguments each call takes, in the order of the usage above:
 * p path, q second path, o open flags, a-d numbers, r the trace's result,
 * k the kind of an fsync. */
static const char* const kArgs[] = {
    "",       "poar",  "po",    "poa",     "par",   "poa",
    "poabr",  "poabr", "poabr", "poabcdr", "poabr", "poabcr",
    "pokbcq", "poab",  "pqa",   "p",       "abr",   "a",
};

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: limit ITERATIONS BATCHES CALL ARGS...\n");
    return 2;
  }
  int iterations = (int)num(argv[1]), batches = (int)num(argv[2]);
  struct job j = {.call = call_named(argv[3]), .fd = -1};
  const char* kinds = kArgs[j.call];
  if ((size_t)(argc - 4) != strlen(kinds)) {
    fprintf(stderr, "limit: %s takes %zu arguments\n", argv[3], strlen(kinds));
    return 2;
  }
  long* numbers[] = {&j.a, &j.b, &j.c, &j.d};
  for (int i = 0; kinds[i] != '\0'; ++i) {
    const char* arg = argv[4 + i];
    switch (kinds[i]) {
      case 'p':
        j.path = arg;
        break;
      case 'q':
        j.path2 = arg;
        break;
      case 'o':
        j.oflags = (int)num(arg);
        break;
      case 'k':
        j.a = strcmp(arg, "dir") == 0     ? kDir
              : strcmp(arg, "fresh") == 0 ? kFresh
                                          : kFile;
        break;
      case 'r':
        j.ret = num(arg);
        j.has_ret = 1;
        break;
      default:
        *numbers[kinds[i] - 'a'] = num(arg);
    }
  }
  struct job null = {.call = kNull};
  double null_cpu, null_wall, cpu, wall;
  setup(&null);
  measure(&null, iterations, batches, &null_cpu, &null_wall);
  setup(&j);
  measure(&j, iterations, batches, &cpu, &wall);
  printf("%.1f %.1f\n", cpu - null_cpu, wall - null_wall);
  return 0;
}
