// The POSIX implementation of Os.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "os.h"

namespace zw {
namespace {

// Set by OnBreak and cleared by TakeBreak. It holds only the last signal caught, so a second break
// before TakeBreak replaces the first.
volatile sig_atomic_t pending_break = 0;

void OnBreak(int signal) { pending_break = signal; }

// errno, with a full quota taken as a full disk.
int Errno() { return errno == EDQUOT ? ENOSPC : errno; }

// An empty directory name stands for the current directory.
std::string DirOrDot(const std::string& dir) { return dir.empty() ? "." : dir; }

// How many links one name may lead through before it is refused.
constexpr int kMostLinks = 8;

// Where a link at `path` leads: its text, taken relative to the link's own
// directory.
std::string LinkTarget(const std::string& path, const std::string& text) {
  // An absolute target is kept as it is. A relative one is joined to the link's directory, so
  // "a/b/lnk" with text "c" gives "a/b/c", and "lnk" with text "c" gives "c".
  if (!text.empty() && text[0] == '/') return text;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? text : path.substr(0, slash + 1) + text;
}

// Reads the link at `path` when it belongs to the running user. The link is
// held open while it is judged and read, so the name cannot be swapped in
// between. Returns 0 and sets `target`, 1 when `path` is no link (any more),
// or the negative error.
int ReadOwnLink(const std::string& path, std::string* target) {
  // O_PATH with O_NOFOLLOW opens the link itself, not what it leads to, so fstat and readlinkat
  // below see the link.
  int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -Errno();
  struct stat st;
  int rc = 0;
  if (::fstat(fd, &st) < 0) {
    rc = -Errno();
  } else if (!S_ISLNK(st.st_mode)) {
    rc = 1;
  } else if (st.st_uid != ::geteuid()) {
    rc = -kErrForeignLink;
  } else {
    char buf[4096];
    // An empty name makes readlinkat read the link that fd holds.
    ssize_t n = ::readlinkat(fd, "", buf, sizeof buf);
    if (n < 0) {
      rc = -Errno();
    } else if (static_cast<size_t>(n) == sizeof buf) {
      // A result that fills the whole buffer may have been cut short, so it is refused rather than
      // used.
      rc = -ENAMETOOLONG;
    } else {
      *target = LinkTarget(path, std::string(buf, static_cast<size_t>(n)));
    }
  }
  ::close(fd);
  return rc;
}

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  return FileKind::kOther;
}

class PosixOs : public Os {
 public:
  int Open(const std::string& path, OpenMode mode) override {
    // kWrite never truncates: an existing file keeps its bytes until TruncateToZero.
    int access = mode == OpenMode::kRead    ? O_RDONLY
                 : mode == OpenMode::kWrite ? O_WRONLY
                                            : O_RDWR;
    // Never through a link, never waiting on a FIFO, never taking a
    // terminal; the kind of what was opened is judged on the handle.
    int flags = access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    std::string name = path;
    // Retries after a race count toward `tries` just as followed links do. Once `tries` reaches
    // kMostLinks, any further link gives -ELOOP, and 32 rounds at most are taken in all.
    for (int tries = 0; tries < kMostLinks * 4; ++tries) {
      int fd = ::open(name.c_str(), flags);
      if (fd < 0 && errno == ENOENT && mode != OpenMode::kRead) {
        // O_EXCL makes creation fail rather than open something that appeared since the first
        // open. The loop then retries the plain open. The mode 0666 is reduced by the umask.
        fd = ::open(name.c_str(), flags | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno == EEXIST) continue;  // appeared meanwhile
      }
      if (fd >= 0) return Judged(fd);
      int err = errno;
      // With O_NONBLOCK, opening a FIFO for writing that has no reader fails with ENXIO. A FIFO
      // opened for reading succeeds here, and Judged refuses it.
      if (err == ENXIO) return -kErrNotAFile;  // a FIFO without a reader
      // O_NOFOLLOW reports a final name that is a link as ELOOP or EMLINK. Only those errors lead
      // to the link being read and followed by hand.
      if (err != ELOOP && err != EMLINK) return -err;
      std::string target;
      int rc = ReadOwnLink(name, &target);
      // -ENOENT or 1 means the name was removed or replaced between the open and ReadOwnLink.
      if (rc == 1 || rc == -ENOENT) continue;  // changed meanwhile: again
      if (rc < 0) return rc;
      if (tries >= kMostLinks) return -ELOOP;
      name = target;
    }
    return -ELOOP;
  }

  int CreateTemporary(bool private_file, std::string* path) override {
    // There are 36 characters. Each of the 12 random bytes picks one by r % 36, which makes names
    // such as ".zw-" plus 12 characters plus ".tmp", 20 characters in all, in the current
    // directory.
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int tries = 0; tries < 16; ++tries) {
      unsigned char random[12];
      if (::getrandom(random, sizeof random, 0) !=
          static_cast<ssize_t>(sizeof random)) {
        return errno != 0 ? -Errno() : -EIO;
      }
      std::string name = ".zw-";
      for (unsigned char r : random) name += kChars[r % 36];
      name += ".tmp";
      int fd = ::open(name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      private_file ? 0600 : 0666);
      // A name that is already taken draws new random bytes. After 16 taken names the result is
      // -EEXIST.
      if (fd < 0 && errno == EEXIST) continue;
      if (fd < 0) return -Errno();
      *path = name;
      return fd;
    }
    return -EEXIST;
  }

  long Read(int fd, char* buf, size_t n) override {
    ssize_t got = ::read(fd, buf, n);
    return got < 0 ? -Errno() : static_cast<long>(got);
  }

  long Write(int fd, const char* buf, size_t n) override {
    ssize_t put = ::write(fd, buf, n);
    return put < 0 ? -Errno() : static_cast<long>(put);
  }

  int Seek(int fd, int64_t offset) override {
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? -Errno() : 0;
  }

  int TruncateToZero(int fd) override {
    return ::ftruncate(fd, 0) < 0 ? -Errno() : 0;
  }

  int Sync(int fd) override { return ::fsync(fd) < 0 ? -Errno() : 0; }

  int Close(int fd) override { return ::close(fd) < 0 ? -Errno() : 0; }

  int Inspect(const std::string& path, FileInfo* info) override {
    struct stat st;
    // lstat looks at the name itself. A link is reported as foreign when it is not the running
    // user's, and is followed only when it is.
    if (::lstat(path.c_str(), &st) < 0) return -Errno();
    if (S_ISLNK(st.st_mode)) {
      if (st.st_uid != ::geteuid()) {
        info->kind = FileKind::kForeignLink;
        info->read_only = false;
        return 0;
      }
      if (::stat(path.c_str(), &st) < 0) return -Errno();
    }
    info->kind = KindOf(st.st_mode);
    // Only the owner's write bit is looked at: mode 0444 or 0555 counts as read-only.
    info->read_only = (st.st_mode & S_IWUSR) == 0;
    return 0;
  }

  int ListDirectory(const std::string& dir,
                    std::vector<std::string>* names) override {
    DIR* d = ::opendir(DirOrDot(dir).c_str());
    if (d == nullptr) return -Errno();
    // readdir returns null both at the end and on error. Only a changed errno tells them apart, so
    // errno is cleared first.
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
    return ::unlink(path.c_str()) < 0 ? -Errno() : 0;
  }

  int Rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) < 0 ? -Errno() : 0;
  }

  int SyncDirectory(const std::string& dir) override {
    int fd = ::open(DirOrDot(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -Errno();
    // Fsyncing the directory makes the creations, renames and removals in it durable.
    int rc = ::fsync(fd) < 0 ? -Errno() : 0;
    ::close(fd);
    return rc;
  }

  int LockDirectory() override {
    int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -Errno();
    // The lock belongs to this open of ".". It lasts while the returned fd stays open, and any
    // other open of the same directory is refused at once.
    while (::flock(fd, LOCK_EX | LOCK_NB) < 0) {
      if (errno == EINTR) continue;
      int err = errno == EAGAIN ? EWOULDBLOCK : errno;
      ::close(fd);
      return -err;
    }
    return fd;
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
    // A leap second (tm_sec 60) is clamped to 59.
    t.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    // A value of 999999999 ns becomes 999999 µs.
    t.microsecond = static_cast<int>(ts.tv_nsec / 1000);
    return t;
  }

  int ConsoleWrite(std::string_view bytes) override {
    return WriteAll(STDOUT_FILENO, bytes);
  }

  int ErrorWrite(std::string_view bytes) override {
    return WriteAll(STDERR_FILENO, bytes);
  }

  bool ConsoleIsTerminal() override { return ::isatty(STDOUT_FILENO) == 1; }

  int TakeBreak() override {
    // A signal caught between this read and the clear below is dropped.
    int signal = pending_break;
    pending_break = 0;
    return signal;
  }

 private:
  // Keeps `fd` only when it is a regular file, in blocking mode.
  static int Judged(int fd) {
    struct stat st;
    if (::fstat(fd, &st) < 0) {
      int err = errno;
      ::close(fd);
      return -err;
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      return S_ISDIR(st.st_mode) ? -EISDIR : -kErrNotAFile;
    }
    int fl = ::fcntl(fd, F_GETFL);
    // O_NONBLOCK was needed only to open without waiting. Clearing it makes later reads and writes
    // block. If F_GETFL fails, the flag is left set.
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
  }

  static int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      // Partial writes loop until every byte is out, and EINTR retries.
      ssize_t put = ::write(fd, bytes.data(), bytes.size());
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return -Errno();
      // A write that takes no bytes is treated as a full disk rather than looping forever.
      if (put == 0) return -ENOSPC;
      bytes.remove_prefix(static_cast<size_t>(put));
    }
    return 0;
  }
};

}  // namespace

Os& SystemOs() {
  // A single instance is built on the first call and shared by every caller.
  static PosixOs os;
  return os;
}

// POSIX has no help switch, so the view is empty.
std::string_view HelpSwitch() { return {}; }

void PrepareProcess() {
  // Each closed standard handle is filled with /dev/null. Later opens then never get fds 0–2,
  // where console and error writes would land in a file.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      int null = ::open("/dev/null", O_RDWR);
      // open returns the lowest free fd, so null usually equals fd already and is kept. Otherwise
      // it is moved there with dup2.
      if (null >= 0 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
      }
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
}

void InstallBreakHandlers() {
  struct sigaction sa = {};
  sa.sa_handler = OnBreak;
  sigemptyset(&sa.sa_mask);
  // The mask is empty, so no other signal is held while OnBreak runs.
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
