// The POSIX implementation of Os.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "os.h"

extern char** environ;

namespace zw {
namespace {

volatile sig_atomic_t pending_break = 0;

void OnBreak(int signal) { pending_break = signal; }

std::string DirOrDot(const std::string& dir) { return dir.empty() ? "." : dir; }

class PosixOs : public Os {
 public:
  int Open(const std::string& path, OpenMode mode) override {
    int flags = O_CLOEXEC;
    switch (mode) {
      case OpenMode::kRead:
        flags |= O_RDONLY;
        break;
      case OpenMode::kWrite:
        flags |= O_WRONLY | O_CREAT;
        break;
      case OpenMode::kReadWrite:
        flags |= O_RDWR | O_CREAT;
        break;
    }
    // Opened without waiting, so a FIFO with no writer or reader in the game
    // directory cannot hold the run; reads and writes then block as usual.
    int fd = ::open(path.c_str(), flags | O_NONBLOCK, 0666);
    if (fd < 0) return -errno;
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
  }

  long Read(int fd, char* buf, size_t n) override {
    ssize_t got = ::read(fd, buf, n);
    return got < 0 ? -errno : static_cast<long>(got);
  }

  long Write(int fd, const char* buf, size_t n) override {
    ssize_t put = ::write(fd, buf, n);
    return put < 0 ? -errno : static_cast<long>(put);
  }

  int Seek(int fd, int64_t offset) override {
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? -errno : 0;
  }

  int TruncateToZero(int fd) override {
    return ::ftruncate(fd, 0) < 0 ? -errno : 0;
  }

  int Sync(int fd) override { return ::fsync(fd) < 0 ? -errno : 0; }

  int Close(int fd) override { return ::close(fd) < 0 ? -errno : 0; }

  int Stat(const std::string& path, FileInfo* info) override {
    struct stat st;
    if (::stat(path.c_str(), &st) < 0) return -errno;
    info->is_directory = S_ISDIR(st.st_mode);
    info->read_only = (st.st_mode & S_IWUSR) == 0;
    info->regular = S_ISREG(st.st_mode);
    return 0;
  }

  int ListDirectory(const std::string& dir,
                    std::vector<std::string>* names) override {
    DIR* d = ::opendir(DirOrDot(dir).c_str());
    if (d == nullptr) return -errno;
    errno = 0;
    while (struct dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name != "." && name != "..") names->emplace_back(name);
    }
    int err = errno;
    ::closedir(d);
    return err != 0 ? -err : 0;
  }

  int Remove(const std::string& path) override {
    return ::unlink(path.c_str()) < 0 ? -errno : 0;
  }

  int Rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) < 0 ? -errno : 0;
  }

  int SyncDirectory(const std::string& dir) override {
    int fd = ::open(DirOrDot(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    int rc = ::fsync(fd) < 0 ? -errno : 0;
    ::close(fd);
    return rc;
  }

  LocalTime Now() override {
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    ::localtime_r(&ts.tv_sec, &tm);
    LocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    t.microsecond = static_cast<int>(ts.tv_nsec / 1000);
    return t;
  }

  int ConsoleWrite(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t put = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return -errno;
      if (put == 0) return -ENOSPC;
      bytes.remove_prefix(static_cast<size_t>(put));
    }
    return 0;
  }

  bool ConsoleIsTerminal() override { return ::isatty(STDOUT_FILENO) == 1; }

  const char* GetEnv(const char* name) override { return std::getenv(name); }

  int RunInterpreter(const std::string& interpreter,
                     const std::string& command) override {
    std::string dash_c = "-c";
    char* argv[] = {const_cast<char*>(interpreter.c_str()), dash_c.data(),
                    const_cast<char*>(command.c_str()), nullptr};
    // The child starts with the default break actions, like any command.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid;
    int rc =
        ::posix_spawn(&pid, interpreter.c_str(), nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return -rc;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return -errno;
    }
    return status;
  }

  int TakeBreak() override {
    int signal = pending_break;
    pending_break = 0;
    return signal;
  }
};

}  // namespace

Os& SystemOs() {
  static PosixOs os;
  return os;
}

void InstallBreakHandlers() {
  struct sigaction sa = {};
  sa.sa_handler = OnBreak;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked read returns to the run
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
}

void RaiseDefault(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  std::_Exit(128 + signal);
}

}  // namespace zw
