/* The floor of the benchmarks: the least a program can do to leave the same
 * files as zwscore, zwansi or zwdaily, in plain C. It makes the same file
 * system calls of substance (the directory locked and listed once, the clock
 * read, the same files opened, read and written with the same bytes, the
 * same renames, deletions and syncs, the files written whole under a private
 * temporary name that takes its mode and then replaces them) and nothing
 * else: no parsing, no formatting. The
 * bytes to write come from a reference directory that the real program made.
 *   floor score|ansi|daily REFERENCE_DIR      (in the game directory)
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
static const char* ref;

static void die(const char* what) {
  perror(what);
  exit(1);
}

static char* slurp(const char* path, size_t* size) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) die(path);
  struct stat st;
  fstat(fd, &st);
  char* buf = malloc((size_t)st.st_size + 1);
  size_t got = 0;
  ssize_t n;
  while ((n = read(fd, buf + got, (size_t)st.st_size + 1 - got)) > 0) got += (size_t)n;
  close(fd);
  *size = got;
  return buf;
}

static void read_all(const char* path) {
  size_t size;
  free(slurp(path, &size));
}

/* Reading the reference bytes is the benchmark's own work, not the floor's:
 * the functions named ref_ are left out of its instruction counts. */
__attribute__((noinline)) static char* ref_bytes(const char* name,
                                                 size_t* size) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", ref, name);
  return slurp(path, size);
}

/* A file written whole is private until complete, then takes its mode. */
static void write_file(const char* path, const char* name) {
  size_t size;
  char* bytes = ref_bytes(name, &size);
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 || write(fd, bytes, size) != (ssize_t)size) die(path);
  fsync(fd);
  fchmod(fd, 0644);
  close(fd);
  free(bytes);
}

/* The date and time of a bulletin or a draw. */
static void read_clock(void) {
  time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
}

static void sync_dir(void) {
  int fd = open(".", O_RDONLY | O_DIRECTORY);
  fsync(fd);
  close(fd);
}

/* One run at a time: the game directory locked, as the programs lock it. */
static void lock_directory(void) {
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) die("lock");
}

/* The one listing of the game directory a run makes. */
static void list_directory(void) {
  DIR* d = opendir(".");
  if (d == NULL) die("opendir");
  while (readdir(d) != NULL) {
  }
  closedir(d);
}

/* A file written whole: a temporary file, flushed, renamed over `path`, the
 * directory flushed. */
static void replace_file(const char* path, const char* name) {
  write_file(".zw-floor.tmp", name);
  if (rename(".zw-floor.tmp", path) != 0) die("rename");
  sync_dir();
}

static void score(void) {
  /* The slots' player files are those the listing holds: a name is looked
   * for in it, not on disk. */
  char have[51] = {0};
  int end = 0;
  DIR* d = opendir(".");
  if (d == NULL) die("opendir");
  struct dirent* e;
  while ((e = readdir(d)) != NULL) {
    char* dot;
    long slot = strtol(e->d_name, &dot, 10);
    if (slot >= 1 && slot <= 50 && strcmp(dot, ".plr") == 0) have[slot] = 1;
    if (strcmp(e->d_name, "end.fil") == 0) end = 1;
  }
  closedir(d);
  char name[16];
  for (int slot = 1; slot <= 50; ++slot) {
    if (!have[slot]) continue;
    snprintf(name, sizeof name, "%d.plr", slot);
    read_all(name);
  }
  read_all("score.fil");
  if (end) read_all("end.fil");
  replace_file("score.new", "score.fil");
  /* On disk already; the bulletin's directory flush takes the new name. */
  if (rename("score.new", "score.fil") != 0) die("rename");
  read_all("score.fil");
  read_clock();
  replace_file("score.txt", "score.txt");
  unlink("end.fil");
}

static void ansi(void) {
  list_directory();
  read_all("score.txt");
  replace_file("score.ans", "score.ans");
}

/* The slot files of the game directory (a number first), as its one
 * listing finds them: only those can be a removed player's. */
static char slot_files[256][64];
static int nslot_files;

static void list_slot_files(void) {
  DIR* d = opendir(".");
  if (d == NULL) die("opendir");
  struct dirent* e;
  while ((e = readdir(d)) != NULL) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9' || nslot_files == 256 ||
        strlen(e->d_name) >= 64) {
      continue;
    }
    strcpy(slot_files[nslot_files++], e->d_name);
  }
  closedir(d);
}

/* The removed players' files: those the reference run no longer has. */
static char gone[256][64];
__attribute__((noinline)) static int ref_removed(void) {
  int ngone = 0;
  char path[4096];
  struct stat st;
  for (int i = 0; i < nslot_files; ++i) {
    snprintf(path, sizeof path, "%s/%s", ref, slot_files[i]);
    if (stat(path, &st) != 0) strcpy(gone[ngone++], slot_files[i]);
  }
  return ngone;
}

static void daily(void) {
  struct stat st;
  read_clock();
  read_all("daily.fil");
  stat("user.maz", &st);
  write_file(".zw-floor.tmp", "user.bak");
  if (rename(".zw-floor.tmp", "user.bak") != 0) die("rename");
  sync_dir();
  read_all("limit.fil");
  list_slot_files();
  int ngone = ref_removed();
  size_t size;
  char* roster = ref_bytes("user.maz", &size);
  int fd = open("user.maz", O_RDWR);
  char records[50 * 30];
  if (pread(fd, records, sizeof records, 0) < 0) die("pread");
  for (int slot = 1; slot <= 50; ++slot) {
    /* A removed player's files go for good before the record: the maze
     * files, the first of them once the others are gone, the player file. */
    char first[16], player[16], prefix[16];
    snprintf(first, sizeof first, "%d_1.maz", slot);
    snprintf(player, sizeof player, "%d.plr", slot);
    snprintf(prefix, sizeof prefix, "%d_", slot);
    int removed = 0;
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < ngone; ++i) {
        int mine = strncmp(gone[i], prefix, strlen(prefix)) == 0 ||
                   strcmp(gone[i], player) == 0;
        int last = strcmp(gone[i], first) == 0 || strcmp(gone[i], player) == 0;
        if (mine && last == pass) {
          unlink(gone[i]);
          removed = 1;
        }
      }
      if (removed) sync_dir();
    }
    if (pwrite(fd, roster + (slot - 1) * 30, 30, (slot - 1) * 30) != 30) {
      die("pwrite");
    }
  }
  fsync(fd);
  close(fd);
  free(roster);
  replace_file("daily.fil", "daily.fil");
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  ref = argv[2];
  lock_directory();
  if (strcmp(argv[1], "score") == 0) score();
  if (strcmp(argv[1], "ansi") == 0) ansi();
  if (strcmp(argv[1], "daily") == 0) daily();
  return 0;
}
