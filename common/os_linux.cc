// The Linux implementation of Os.
//
// It stands on POSIX and on what Linux adds to it: O_PATH handles that open
// an entry without reading it, readlinkat on such a handle, getrandom, and
// SEEK_DATA/SEEK_HOLE for sparse files. A port to a BSD or macOS would
// replace those (O_NOFOLLOW|O_NONBLOCK opens with fstat, readlinkat by name
// in the directory handle, arc4random, F_LOG2PHYS or reading the holes).
//
// Handles are the descriptors themselves. Interrupted calls: every system
// call that can be interrupted goes through Restarted, which makes it again
// unless a break is pending.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os.h"
#include "run_names.h"

namespace zw {
namespace {

volatile sig_atomic_t pending_break = 0;

void OnBreak(int signal) { pending_break = signal; }

// errno, with a full quota taken as a full disk.
int Errno() { return errno == EDQUOT ? ENOSPC : errno; }

// Makes `call` (a system call returning -1 and errno on failure) again when a
// signal interrupted it, unless that signal was a break: then -EINTR, so
// that the run reaches its break. Returns the call's result or -errno.
template <typename Call>
long Restarted(Call call) {
  for (;;) {
    long rc = static_cast<long>(call());
    if (rc >= 0) return rc;
    if (errno != EINTR) return -Errno();
    if (pending_break != 0) return -EINTR;
  }
}

// The descriptor of a directory handle of the seam.
int DirFd(const Handle& dir) {
  return dir.IsCurrentDirectory() ? AT_FDCWD : dir.id();
}

// Describes `st`, the status of the entry itself.
void Describe(const struct stat& st, Entry* entry) {
  entry->born = 0;
  entry->kind = S_ISREG(st.st_mode)   ? FileKind::kRegular
                : S_ISDIR(st.st_mode) ? FileKind::kDirectory
                : S_ISLNK(st.st_mode) ? FileKind::kLink
                                      : FileKind::kOther;
  entry->read_only = (st.st_mode & S_IWUSR) == 0;
  entry->hidden = false;
  entry->system = false;
  entry->mine = st.st_uid == ::geteuid();
  entry->owner = st.st_uid;
  entry->group = st.st_gid;
  entry->mode = st.st_mode & 07777;
  entry->names = static_cast<uint32_t>(st.st_nlink);
  entry->size = static_cast<int64_t>(st.st_size);
  entry->modified =
      static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  entry->volume = static_cast<uint64_t>(st.st_dev);
  entry->id = static_cast<uint64_t>(st.st_ino);
  entry->mount = entry->volume;
}

// Describes the entry `name` of `dirfd` (with `flags` of fstatat), or what
// `dirfd` holds when `name` is empty: as fstatat tells it, and when the
// file was made, where the file system keeps that. A file made in the place
// of a deleted one can get its number; never the time it was made.
int StatOf(int dirfd, const char* name, int flags, Entry* entry) {
  struct statx stx;
  if (::statx(dirfd, name, flags | (*name == '\0' ? AT_EMPTY_PATH : 0),
              STATX_BASIC_STATS | STATX_BTIME, &stx) == 0) {
    struct stat st = {};
    st.st_mode = stx.stx_mode;
    st.st_uid = stx.stx_uid;
    st.st_gid = stx.stx_gid;
    st.st_nlink = stx.stx_nlink;
    st.st_size = static_cast<off_t>(stx.stx_size);
    st.st_mtim.tv_sec = stx.stx_mtime.tv_sec;
    st.st_mtim.tv_nsec = stx.stx_mtime.tv_nsec;
    st.st_dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    st.st_ino = stx.stx_ino;
    Describe(st, entry);
    if ((stx.stx_mask & STATX_BTIME) != 0) {
      entry->born = static_cast<int64_t>(stx.stx_btime.tv_sec) * 1000000000 +
                    stx.stx_btime.tv_nsec;
    }
    return 0;
  }
  if (errno != ENOSYS) return -Errno();
  // A kernel before statx.
  struct stat st;
  int rc =
      *name == '\0' ? ::fstat(dirfd, &st) : ::fstatat(dirfd, name, &st, flags);
  if (rc < 0) return -Errno();
  Describe(st, entry);
  return 0;
}

// The mount a directory open on `fd` is reached through: a bind mount of
// the same file system is another mount, which no rename or link leaves.
// A kernel before 5.8 (and qemu's user mode) gives no mount id through
// statx; /proc tells it of every open file since 3.15.
uint64_t MountOf(int fd, uint64_t volume) {
  struct statx stx;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) == 0 &&
      (stx.stx_mask & STATX_MNT_ID) != 0 && stx.stx_mnt_id != 0) {
    return stx.stx_mnt_id;
  }
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
  int info = ::open(path, O_RDONLY | O_CLOEXEC);
  if (info < 0) return volume;
  char text[512];
  ssize_t n = ::read(info, text, sizeof text - 1);
  ::close(info);
  if (n <= 0) return volume;
  text[n] = '\0';
  const char* line = std::strstr(text, "mnt_id:");
  if (line == nullptr) return volume;
  char* end = nullptr;
  unsigned long long id = std::strtoull(line + 7, &end, 10);
  return end != line + 7 && id != 0 ? id : volume;
}

// Whether the file system of the directory open on `fd` keeps inode
// numbers for as long as a file lives: FAT and exFAT make them up from
// where the directory entry lies, and they change when the file is
// renamed or the cache lets it go.
bool StableIds(int fd) {
  constexpr long kMsdos = 0x4d44;      // MSDOS_SUPER_MAGIC (vfat, msdos)
  constexpr long kExfat = 0x2011BAB0;  // EXFAT_SUPER_MAGIC
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return true;
  long type = static_cast<long>(fs.f_type);
  return type != kMsdos && type != kExfat;
}

// Whether group `group` has a member other than `owner`: as a
// supplementary group or as the primary group of another user.
bool GroupHasOthers(gid_t group, uid_t owner) {
  std::vector<char> buf(16384);
  struct group entry;
  struct group* found = nullptr;
  if (::getgrgid_r(group, &entry, buf.data(), buf.size(), &found) == 0 &&
      found != nullptr) {
    for (char** member = found->gr_mem; *member != nullptr; ++member) {
      std::vector<char> pbuf(16384);
      struct passwd p;
      struct passwd* user = nullptr;
      if (::getpwnam_r(*member, &p, pbuf.data(), pbuf.size(), &user) != 0 ||
          user == nullptr || user->pw_uid != owner) {
        return true;
      }
    }
  }
  ::setpwent();
  bool others = false;
  while (struct passwd* user = ::getpwent()) {
    if (user->pw_gid == group && user->pw_uid != owner) {
      others = true;
      break;
    }
  }
  ::endpwent();
  return others;
}

// Describes the entry `name` of `dir` itself (a link, a FIFO or a device
// included) without opening what it is. A link is judged and read on a
// handle of its own, so that the link whose owner was judged is the one
// whose target is read.
int LookAt(const Handle& dir, const std::string& name, Entry* entry) {
  int looked = StatOf(DirFd(dir), name.c_str(), AT_SYMLINK_NOFOLLOW, entry);
  if (looked < 0) return looked;
  if (entry->kind != FileKind::kLink) return 0;
  long fd = Restarted([&] {
    return ::openat(DirFd(dir), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  });
  if (fd < 0) return static_cast<int>(fd);
  int rc = StatOf(static_cast<int>(fd), "", 0, entry);
  if (rc == 0) {
    if (entry->kind == FileKind::kLink) {
      char buf[4096];
      ssize_t n = ::readlinkat(static_cast<int>(fd), "", buf, sizeof buf);
      if (n < 0) {
        rc = -Errno();
      } else if (static_cast<size_t>(n) == sizeof buf) {
        rc = -ENAMETOOLONG;
      } else {
        entry->target.assign(buf, static_cast<size_t>(n));
      }
    }
  }
  ::close(static_cast<int>(fd));
  return rc;
}

int AccessFlags(Access access) {
  switch (access) {
    case Access::kRead:
    case Access::kMove:  // a second name and a rename need no more
      return O_RDONLY;
    case Access::kWrite:
      return O_WRONLY;
    default:
      return O_RDWR;
  }
}

class LinuxOs : public Os {
 public:
  LinuxOs() {
    // The mode a new file gets; reading the umask sets it, so it is set back.
    umask_ = ::umask(022);
    ::umask(umask_);
  }

  void PrepareProcess() override {
    for (int fd = 0; fd <= 2; ++fd) {
      if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
          ::dup2(null, fd);
          ::close(null);
        }
      }
    }
    ::signal(SIGPIPE, SIG_IGN);
  }

  void WatchBreaks() override {
    struct sigaction sa = {};
    sa.sa_handler = OnBreak;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocked call returns to the run
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
  }

  // SIGINT and SIGTERM keep their action: the process ends by the signal,
  // which a shell reports as 128 + signal.
  void EndOnBreaks() override {}

  int TakeBreak() override {
    int signal = pending_break;
    pending_break = 0;
    return signal;
  }

  void EndByBreak(int signal) override {
    // The caller sees the process die of the signal, and a calling script
    // stops too.
    ::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    std::_Exit(128 + signal);
  }

  std::vector<std::string> Arguments(int argc, char** argv) override {
    if (argc < 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
  }

  int OpenEntry(const Handle& dir, const std::string& name, Access access,
                bool create, Entry* entry, Handle* handle) override {
    *handle = Handle();
    if (access == Access::kLook) return LookAt(dir, name, entry);
    // Never through a link, never waiting on a FIFO, never taking a
    // terminal; what was opened is judged on the handle. A directory is
    // opened to walk through it, nothing more.
    int flags = access == Access::kDirectory
                    ? O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC
                    : AccessFlags(access) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY |
                          O_CLOEXEC;
    long fd =
        Restarted([&] { return ::openat(DirFd(dir), name.c_str(), flags); });
    if (IsError(fd, ENOENT) && create) {
      fd = Restarted([&] {
        return ::openat(DirFd(dir), name.c_str(), flags | O_CREAT | O_EXCL,
                        0666);
      });
      if (fd < 0) return static_cast<int>(fd);  // -EEXIST: appeared meanwhile
    }
    if (fd < 0) {
      switch (ErrorKind(fd)) {
        case ELOOP:    // a link
        case EMLINK:   // a link, on some systems
        case ENOTDIR:  // not a directory, for kDirectory
        case EISDIR:   // a directory, opened for writing
        case ENXIO:    // a FIFO without a reader, a device without a driver
        case EACCES:   // refused: the entry is described all the same
        case EPERM: {
          int rc = LookAt(dir, name, entry);
          if (rc < 0) return rc;
          FileKind wanted = access == Access::kDirectory ? FileKind::kDirectory
                                                         : FileKind::kRegular;
          return entry->kind == wanted ? static_cast<int>(fd) : 0;
        }
        default:
          return static_cast<int>(fd);
      }
    }
    int looked = StatOf(static_cast<int>(fd), "", 0, entry);
    if (looked < 0) {
      ::close(static_cast<int>(fd));
      return looked;
    }
    FileKind wanted = access == Access::kDirectory ? FileKind::kDirectory
                                                   : FileKind::kRegular;
    if (entry->kind != wanted) {
      ::close(static_cast<int>(fd));
      return 0;
    }
    if (wanted == FileKind::kRegular) {  // F_SETFL takes the status flags
      ::fcntl(static_cast<int>(fd), F_SETFL, flags & ~O_NONBLOCK);
    } else {
      entry->mount = MountOf(static_cast<int>(fd), entry->volume);
      entry->stable_ids = StableIds(static_cast<int>(fd));
    }
    *handle = Handle(*this, static_cast<int>(fd));
    return 0;
  }

  int OpenRoot(const std::string& path, Handle* root, size_t* length) override {
    if (path.empty() || path[0] != '/') return 0;
    long fd =
        Restarted([] { return ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return static_cast<int>(fd);
    *root = Handle(*this, static_cast<int>(fd));
    *length = path.find_first_not_of('/');
    if (*length == std::string::npos) *length = path.size();
    return 1;
  }

  int CreateTemporary(const Handle& dir, std::string* name,
                      Handle* file) override {
    for (int tries = 0; tries < 16; ++tries) {
      std::string random;
      int rc = RandomName(&random);
      if (rc < 0) return rc;
      std::string made = TemporaryName(random);
      long fd = Restarted([&] {
        return ::openat(DirFd(dir), made.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
      });
      if (IsError(fd, EEXIST)) continue;
      if (fd < 0) return static_cast<int>(fd);
      *name = made;
      *file = Handle(*this, static_cast<int>(fd));
      return 0;
    }
    return -EEXIST;
  }

  int SetAccess(const Handle& file, const Entry* replaced) override {
    int handle = file.id();
    bool root = ::geteuid() == 0;
    if (replaced == nullptr || !(replaced->mine || root)) {
      return ::fchmod(handle, 0666 & ~umask_) < 0 ? -Errno() : 0;
    }
    // The owner first: a change of owner or group clears the set-id bits
    // that the mode then gives back.
    uid_t owner = root ? replaced->owner : static_cast<uid_t>(-1);
    if (::fchown(handle, owner, replaced->group) < 0) return -Errno();
    return ::fchmod(handle, replaced->mode & 0777) < 0 ? -Errno() : 0;
  }

  int OwnerOf(const std::string& path, Ownership* owners) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return -Errno();
    uid_t me = ::geteuid();
    owners->mine = st.st_uid == me;
    owners->root = st.st_uid == 0;
    owners->owner = UserName(st.st_uid);
    owners->user = UserName(me);
    return 0;
  }

  std::string ConsoleText(std::string_view text) override {
    return std::string(text);
  }

  static std::string UserName(uid_t user) {
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buf(4096);
    if (::getpwuid_r(user, &entry, buf.data(), buf.size(), &found) == 0 &&
        found != nullptr) {
      return found->pw_name;
    }
    return std::to_string(user);
  }

  std::string GroupName(uint32_t group) override {
    struct group entry;
    struct group* found = nullptr;
    std::vector<char> buf(4096);
    if (::getgrgid_r(group, &entry, buf.data(), buf.size(), &found) == 0 &&
        found != nullptr) {
      return found->gr_name;
    }
    return std::to_string(group);
  }

  long Read(const Handle& file, char* buf, size_t n) override {
    return Restarted([&] { return ::read(file.id(), buf, n); });
  }

  long Write(const Handle& file, const char* buf, size_t n) override {
    return Restarted([&] { return ::write(file.id(), buf, n); });
  }

  long ReadAt(const Handle& file, int64_t offset, char* buf,
              size_t n) override {
    return Restarted(
        [&] { return ::pread(file.id(), buf, n, static_cast<off_t>(offset)); });
  }

  long WriteAt(const Handle& file, int64_t offset, const char* buf,
               size_t n) override {
    return Restarted([&] {
      return ::pwrite(file.id(), buf, n, static_cast<off_t>(offset));
    });
  }

  int Seek(const Handle& file, int64_t offset) override {
    return ::lseek(file.id(), static_cast<off_t>(offset), SEEK_SET) < 0
               ? -Errno()
               : 0;
  }

  int SetSize(const Handle& file, int64_t size) override {
    return static_cast<int>(Restarted(
        [&] { return ::ftruncate(file.id(), static_cast<off_t>(size)); }));
  }

  int DataAt(const Handle& file, int64_t from, int64_t* start,
             int64_t* end) override {
    int handle = file.id();
    off_t data = ::lseek(handle, static_cast<off_t>(from), SEEK_DATA);
    if (data < 0 && errno == ENXIO) return 1;
    if (data < 0 && errno != EINVAL) return -Errno();
    if (data < 0) {  // a file system that cannot tell
      *start = from;
      *end = INT64_MAX;
      return Seek(file, from);
    }
    off_t hole = ::lseek(handle, data, SEEK_HOLE);
    *start = data;
    *end = hole < 0 ? INT64_MAX : hole;
    return Seek(file, data);
  }

  int Sync(const Handle& file) override {
    return static_cast<int>(Restarted([&] { return ::fsync(file.id()); }));
  }

  int ListDirectory(const Handle& dir, const NameVisitor& each) override {
    // A handle that walks a directory may not read it: one that reads it.
    long fd = Restarted([&] {
      return ::openat(DirFd(dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    });
    if (fd < 0) return static_cast<int>(fd);
    DIR* d = ::fdopendir(static_cast<int>(fd));
    if (d == nullptr) {
      int err = Errno();
      ::close(static_cast<int>(fd));
      return -err;
    }
    errno = 0;
    while (struct dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name != "." && name != "..") each(name);
    }
    int err = errno;
    ::closedir(d);
    return err != 0 ? -err : 0;
  }

  int Remove(const Handle& dir, const std::string& name) override {
    if (::unlinkat(DirFd(dir), name.c_str(), 0) == 0) return 0;
    if (errno != EISDIR) return -Errno();
    return ::unlinkat(DirFd(dir), name.c_str(), AT_REMOVEDIR) < 0 ? -Errno()
                                                                  : 0;
  }

  int MakeDirectory(const Handle& dir, const std::string& name) override {
    // Private from the start: what is kept in it is no one else's to
    // reach.
    if (::mkdirat(DirFd(dir), name.c_str(), 0700) < 0) return -Errno();
    // The umask may only take bits away; a directory of a set-group-id
    // parent may carry that bit, which a private folder does not need.
    return ::fchmodat(DirFd(dir), name.c_str(), 0700, 0) < 0 ? -Errno() : 0;
  }

  int MakePrivate(const Handle& dir) override {
    return ::fchmodat(DirFd(dir), ".", 0700, 0) < 0 ? -Errno() : 0;
  }

  int OthersMayChange(const Handle& dir, bool* others) override {
    struct stat st;
    if (::fstatat(DirFd(dir), ".", &st, 0) != 0) return -Errno();
    *others =
        (st.st_mode & S_IWOTH) != 0 ||
        ((st.st_mode & S_IWGRP) != 0 && GroupHasOthers(st.st_gid, st.st_uid));
    return 0;
  }

  int Inside(const Handle& inner, const Handle& outer) override {
    struct stat want;
    if (::fstatat(DirFd(outer), ".", &want, 0) != 0) return -Errno();
    long fd = Restarted([&] {
      return ::openat(DirFd(inner), ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    });
    if (fd < 0) return static_cast<int>(fd);
    // Up by "..", which leaves a mount for the directory it is mounted on,
    // until the root, whose ".." is itself.
    int rc = 0;
    for (int depth = 0; depth < 4096; ++depth) {
      struct stat here;
      if (::fstat(static_cast<int>(fd), &here) != 0) {
        rc = -Errno();
        break;
      }
      if (here.st_dev == want.st_dev && here.st_ino == want.st_ino) {
        rc = 1;
        break;
      }
      long up = Restarted([&] {
        return ::openat(static_cast<int>(fd), "..",
                        O_PATH | O_DIRECTORY | O_CLOEXEC);
      });
      if (up < 0) {
        rc = static_cast<int>(up);
        break;
      }
      struct stat parent;
      int st = ::fstat(static_cast<int>(up), &parent);
      ::close(static_cast<int>(fd));
      fd = up;
      if (st != 0) {
        rc = -Errno();
        break;
      }
      if (parent.st_dev == here.st_dev && parent.st_ino == here.st_ino) break;
    }
    ::close(static_cast<int>(fd));
    return rc;
  }

  int LinkOpened(const Handle& file, const Handle& to_dir,
                 const std::string& to) override {
    // The descriptor's own entry in /proc leads to the file it holds,
    // whatever stands at the file's name now.
    std::string self = "/proc/self/fd/" + std::to_string(file.id());
    if (::linkat(AT_FDCWD, self.c_str(), DirFd(to_dir), to.c_str(),
                 AT_SYMLINK_FOLLOW) == 0) {
      return 0;
    }
    int err = Errno();
    if (err == ENOENT && ::access("/proc/self/fd", F_OK) != 0) {
      return -ENOTSUP;  // no /proc
    }
    return err == EOPNOTSUPP || err == EMLINK ? -ENOTSUP : -err;
  }

  int RemoveOpened(const Handle&) override { return -ENOTSUP; }

  int RandomName(std::string* name) override {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[12];
    long got = Restarted([&] { return ::getrandom(random, sizeof random, 0); });
    if (got != static_cast<long>(sizeof random)) {
      return got < 0 ? static_cast<int>(got) : -EIO;
    }
    name->clear();
    for (unsigned char r : random) *name += kChars[r % 36];
    return 0;
  }

  int MayChange(const Handle& dir, const std::string& name,
                EntryChange change) override {
    int fd = DirFd(dir);
    // The entries of a directory are made, renamed and removed by its write
    // and search rights.
    if (::faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0) return -Errno();
    if (change == EntryChange::kCreate) return 0;
    struct stat here, entry;
    if (::fstatat(fd, ".", &here, 0) != 0) return -Errno();
    if (::fstatat(fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT ? 0 : -Errno();
    }
    uid_t me = ::geteuid();
    // In a sticky directory only the owner of the entry or of the
    // directory takes it away.
    if ((here.st_mode & S_ISVTX) != 0 && me != 0 && me != entry.st_uid &&
        me != here.st_uid) {
      return -EPERM;
    }
    // A replaced file of one's own keeps its group: one of one's groups.
    if (change == EntryChange::kReplace && me != 0 && entry.st_uid == me &&
        entry.st_gid != ::getegid()) {
      std::vector<gid_t> groups(static_cast<size_t>(::getgroups(0, nullptr)));
      int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
      groups.resize(n < 0 ? 0 : static_cast<size_t>(n));
      if (std::find(groups.begin(), groups.end(), entry.st_gid) ==
          groups.end()) {
        return -EPERM;
      }
    }
    return 0;
  }

  int Rename(const Handle& from_dir, const std::string& from,
             const Handle& to_dir, const std::string& to,
             bool replace) override {
    int rc = ::renameat2(DirFd(from_dir), from.c_str(), DirFd(to_dir),
                         to.c_str(), replace ? 0 : RENAME_NOREPLACE);
    if (rc == 0) return 0;
    // A file system that cannot keep what stands at the name says so.
    return errno == EINVAL && !replace ? -ENOTSUP : -Errno();
  }

  int Link(const Handle& from_dir, const std::string& from,
           const Handle& to_dir, const std::string& to) override {
    if (::linkat(DirFd(from_dir), from.c_str(), DirFd(to_dir), to.c_str(), 0) ==
        0) {
      return 0;
    }
    return errno == EOPNOTSUPP || errno == EMLINK ? -ENOTSUP : -Errno();
  }

  int SetCopyAccess(const Handle& file, const CopyAccess& access) override {
    int fd = file.id();
    // The owner first: a change of owner clears set-id bits, though a copy
    // is given none.
    if (access.restored && ::geteuid() == 0 &&
        ::fchown(fd, access.owner, access.group) < 0) {
      return -Errno();
    }
    mode_t mode = access.restored ? access.mode & 0666 : 0600;
    if (::fchmod(fd, mode) < 0) return -Errno();
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(access.modified / 1000000000);
    times[1].tv_nsec = static_cast<long>(access.modified % 1000000000);
    return ::futimens(fd, times) < 0 ? -Errno() : 0;
  }

  int SyncDirectory(const Handle& dir) override {
    // A handle that walks a directory may not flush it: one that reads it.
    long fd = Restarted([&] {
      return ::openat(DirFd(dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    });
    if (fd < 0) return static_cast<int>(fd);
    int rc = static_cast<int>(
        Restarted([&] { return ::fsync(static_cast<int>(fd)); }));
    ::close(static_cast<int>(fd));
    return rc;
  }

  int LockDirectory() override {
    // flock belongs to the directory itself, whatever path opened it. The
    // descriptor stays open to the end of the process, which gives the lock
    // up however it ends.
    long fd = Restarted(
        [] { return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return static_cast<int>(fd);
    long rc = Restarted(
        [&] { return ::flock(static_cast<int>(fd), LOCK_EX | LOCK_NB); });
    if (rc < 0) {
      ::close(static_cast<int>(fd));
      return IsError(rc, EAGAIN) ? -EWOULDBLOCK : static_cast<int>(rc);
    }
    return 0;
  }

  std::string ErrorText(int err) override {
    return std::strerror(ErrorKind(err));
  }

  std::string WorkingDirectory() override {
    std::string dir(PATH_MAX, '\0');
    if (::getcwd(dir.data(), dir.size()) == nullptr) return {};
    dir.resize(std::strlen(dir.c_str()));
    return dir;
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
    return WriteAll(STDOUT_FILENO, bytes);
  }

  int ErrorWrite(std::string_view bytes) override {
    return WriteAll(STDERR_FILENO, bytes);
  }

  bool ConsoleIsTerminal() override { return ::isatty(STDOUT_FILENO) == 1; }

 protected:
  int Close(int id) override {
    // The descriptor is released even when close is interrupted; making it
    // again could close another file.
    if (::close(id) == 0 || errno == EINTR) return 0;
    return -Errno();
  }

 private:
  static int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      long put =
          Restarted([&] { return ::write(fd, bytes.data(), bytes.size()); });
      if (put < 0) return static_cast<int>(put);
      if (put == 0) return -ENOSPC;
      bytes.remove_prefix(static_cast<size_t>(put));
    }
    return 0;
  }

  mode_t umask_ = 022;
};

}  // namespace

Os& SystemOs() {
  static LinuxOs os;
  return os;
}

}  // namespace zw
