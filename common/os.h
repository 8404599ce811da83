// The one seam between the programs and the operating system.
//
// Everything a program knows of its platform goes through Os: the process
// (the operator's break, how it ends after one), game files and the game
// directory, the clock and the console. os_linux.cc and os_win32.cc
// implement it, one per platform, and common/os_contract_test.cc states what
// both must do. Tests wrap an implementation (OsWrapper): every call that can
// fail passes one function of the wrapper, so that a double fails, delays or
// cuts the power at any call of any method by overriding that one function.
//
// The seam gives facts, never rules: what an entry is, whose it is, what the
// system refused. The rules the programs keep for game files (which links
// are followed, what counts as a file, what is read-only) are written once
// above it, in own_links.h and the file services; the words the programs say
// are theirs too (platform_words.h), but for the system's own words for an
// error (ErrorText).
//
// Handles. Every open gives a Handle, which owns what it holds and closes it
// when it goes; the methods that act on an open file or directory borrow it.
//
// Error values. Every method that can fail returns a negative error value
// and never throws: turning errors into failures is the job of the file
// services. The low 16 bits of an error value say which error it is (an
// errno value, or one of the kErr values below), the same on every
// platform; the bits above may hold the platform's own code for it, which
// only ErrorText reads. Compare error values with IsError.
//
// Interrupted calls. A call blocked when the operator's break arrives
// returns -EINTR (after WatchBreaks only); a call interrupted by anything
// else is made again by the platform. A run that gets -EINTR ends as a
// failure, and the entry point, finding the break pending, ends it as a
// break.
#ifndef ZW_COMMON_OS_H_
#define ZW_COMMON_OS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace zw {

class Os;

// Error values of this seam's own, beside the errno values.
// A symbolic link (or junction) at a game file's name that belongs to
// another user.
inline constexpr int kErrForeignLink = 0x7F01;
// A device, FIFO or socket where a game file is meant.
inline constexpr int kErrNotAFile = 0x7F02;

inline constexpr int kErrorKindMask = 0xFFFF;

// Which error the error value `err` (positive or negated) is.
constexpr int ErrorKind(long err) {
  return static_cast<int>(err < 0 ? -err : err) & kErrorKindMask;
}

// Whether `rc`, a result of Os, is the error `kind`.
constexpr bool IsError(long rc, int kind) {
  return rc < 0 && ErrorKind(rc) == kind;
}

// An open file or directory of the system: closed when its Handle goes, on
// every path. Only a file written
// is closed by hand (Close), where the close's own result must be reported.
// The current directory is a handle too (kHere), which nothing closes.
class Handle {
 public:
  // No handle.
  constexpr Handle() = default;
  // What `os` opened as `id`, to be closed by `os`.
  Handle(Os& os, int id) : os_(&os), id_(id) {}
  Handle(Handle&& other) noexcept
      : os_(other.os_), id_(std::exchange(other.id_, kNone)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Reset();
      os_ = other.os_;
      id_ = std::exchange(other.id_, kNone);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Reset(); }

  // Closes what it holds, reporting the error value of the close (never
  // -EINTR), or 0; it holds nothing afterwards, whatever the result.
  int Close();

  // Whether it holds an open file or directory (the current directory
  // counts).
  bool valid() const { return id_ != kNone; }
  bool IsCurrentDirectory() const { return id_ == kCurrentDirectory; }
  // The platform's number for it: only for the platform and its doubles.
  int id() const { return id_; }
  // The Os that closes it.
  Os* os() const { return os_; }
  // Hands it to `os` to close, as the outermost Os a double wraps.
  void Rebind(Os& os) { os_ = &os; }

  // The current directory, as a handle of its own.
  static Handle Here() { return Handle(CurrentDirectoryTag{}); }

  static constexpr int kNone = -1;
  static constexpr int kCurrentDirectory = -100;
  struct CurrentDirectoryTag {};
  explicit constexpr Handle(CurrentDirectoryTag) : id_(kCurrentDirectory) {}

 private:
  void Reset() noexcept;

  Os* os_ = nullptr;
  int id_ = kNone;
};

// The current directory (the game directory), for the calls that take a
// directory.
inline const Handle kHere{Handle::CurrentDirectoryTag{}};

// How an entry is opened.
enum class Access {
  kLook,       // nothing is read or written: only what the entry is
  kRead,       // an existing file, for reading
  kMove,       // an existing file, for reading, and to be given a second
               // name or taken away through the handle (LinkOpened,
               // RemoveOpened)
  kWrite,      // for writing; an existing file is not cut
  kUpdate,     // for reading and writing
  kDirectory,  // a directory, to open entries in it
};

// A change of a directory entry that a dry run asks about (Os::MayChange).
enum class EntryChange {
  kCreate,   // a new entry of the name is made
  kReplace,  // a new file is made and renamed over the entry, keeping its
             // group when it is the running user's file
  kDelete,   // the entry is removed
};

// What a directory entry is, as a handle of the entry itself shows it.
enum class FileKind { kRegular, kDirectory, kLink, kOther };

struct Entry {
  FileKind kind = FileKind::kRegular;
  // The DOS attributes: read-only (on POSIX the owner write bit is clear;
  // on Windows a folder never is, its attribute protecting nothing),
  // hidden and system (only Windows has these two).
  bool read_only = false;
  bool hidden = false;
  bool system = false;
  // Whether it belongs to the user running the program, and on POSIX its
  // owner, group and permission bits, which a file that takes its place
  // keeps (SetAccess). On Windows the owner is 0 for the system's own
  // (LocalSystem, Administrators), as POSIX's root.
  bool mine = false;
  uint32_t owner = 0;
  uint32_t group = 0;
  uint32_t mode = 0;
  // How many names the file has (more than one: hard links), and its length.
  uint32_t names = 1;
  int64_t size = 0;
  // When its data was last changed, in nanoseconds since 1970.
  int64_t modified = 0;
  // When the file was made, in nanoseconds since 1970, where the system
  // tells it (Linux: statx; Windows: its creation time), else 0. A file
  // made in the place of a deleted one may get its id; never this.
  int64_t born = 0;
  // The file system it is on, and the file in it: two entries with the same
  // volume, id and birth are one file.
  uint64_t volume = 0;
  uint64_t id = 0;
  // For a directory opened for kDirectory: the mount it is reached through
  // (a rename or a link never leaves it); the volume where the system has
  // no mounts of its own, or cannot tell.
  uint64_t mount = 0;
  // For a directory opened for kDirectory: whether the file system keeps
  // `id` for a file as long as the file lives. FAT and exFAT do not (Linux
  // tells them by the file system's magic number, Windows by the name the
  // volume gives its file system); there a file is known by its name,
  // size and modification time alone.
  bool stable_ids = true;
  // A link: the path it leads to, as written in it (relative to the
  // link's directory unless absolute).
  std::string target;
};

// The access a copy made by this run is given (Os::SetCopyAccess).
struct CopyAccess {
  // The original's modification time, in nanoseconds since 1970.
  int64_t modified = 0;
  // A kept copy (false) is the running user's alone: on POSIX its read and
  // write bits, on Windows the private list it was made with. A restored
  // copy gets the read and write bits of `mode` (POSIX; Windows: the rights
  // its folder passes on), and for a run as root the owner and group.
  bool restored = false;
  uint32_t mode = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
};

// Who owns an entry, by name, for a message.
struct Ownership {
  std::string owner;  // the entry's owner
  std::string user;   // the user running the program
  bool mine = false;  // they are one
  bool root = false;  // the owner is root (Windows: the system's own)
};

// Local wall-clock time.
struct LocalTime {
  int year = 1980;  // four digits
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int microsecond = 0;
};

// The break signals, by their POSIX numbers on every platform.
inline constexpr int kSigInt = 2;    // Ctrl-C, Ctrl-Break
inline constexpr int kSigTerm = 15;  // kill; closing the console, logoff

class Os {
 public:
  virtual ~Os() = default;

  // The process.

  // Makes the process safe to start work in: standard handles that were
  // closed cannot be taken by a game file, a dialog box never waits for an
  // answer, and a console whose reader went away ends nothing.
  virtual void PrepareProcess() = 0;
  // From now on a break (SIGINT or SIGTERM; on Windows Ctrl-C, Ctrl-Break,
  // closing the console, logoff, shutdown) no longer ends the process: it
  // waits for TakeBreak, and a blocked call returns -EINTR.
  virtual void WatchBreaks() = 0;
  // For a program that takes no breaks: from now on a break ends the
  // process at once, whatever it is doing, as broken off by its signal
  // (status 128 + signal); never with a status that passes for success.
  virtual void EndOnBreaks() = 0;
  // The break signal that arrived since the last call (0 when none), cleared
  // by reading it.
  virtual int TakeBreak() = 0;
  // Ends the process as broken off by `signal`, so that its caller sees
  // status 128 + signal (130, 143). Returns only in a test double.
  virtual void EndByBreak(int signal) = 0;
  // The arguments the process was started with, after the program's name,
  // in UTF-8; `argc` and `argv` are what main was given. On Linux they are
  // argv itself (names are bytes there). On Windows argv went through the
  // ANSI code page, which lacks most letters: the command line is taken as
  // the system holds it, in UTF-16, and split as the C runtime splits it,
  // so that a folder named in any script arrives whole.
  virtual std::vector<std::string> Arguments(int argc, char** argv) = 0;

  // Game files and the game directory. A directory is named by a handle:
  // kHere for the current directory (the game directory), or one that
  // OpenEntry gave for kDirectory or OpenRoot, so that a walk through
  // directories is decided on what was opened, never on a name looked at
  // again. A `name` in a directory is one name, without a separator.

  // Opens the entry `name` of directory `dir` itself, never what a link
  // there leads to, and describes it in `entry`. When it is what `access`
  // opens (a regular file; a directory for kDirectory) and the system
  // grants that access, it is opened on `handle` (kLook keeps none);
  // otherwise `handle` stays empty and the result says why: 0 for an entry
  // of another kind (a link, a directory, a device), or the system's
  // refusal (-EACCES, -EPERM), with `entry` described all the same. A
  // device, FIFO or socket is judged without waiting on it. With `create`,
  // a missing entry becomes a new empty regular file, made exclusively
  // (-EEXIST when one appeared meanwhile). Returns -ENOENT when nothing is
  // there, or another error.
  virtual int OpenEntry(const Handle& dir, const std::string& name,
                        Access access, bool create, Entry* entry,
                        Handle* handle) = 0;
  // When `path` is absolute (a link's target), opens the directory that its
  // start names ("/"; "C:/", "//server/share/") as kDirectory does, sets
  // `length` to the characters that name it and returns 1. Returns 0 for a
  // relative path, or an error.
  virtual int OpenRoot(const std::string& path, Handle* root,
                       size_t* length) = 0;
  // Creates for writing a new empty file in directory `dir`, under a name
  // of the form ".zw-XXXXXXXXXXXX.tmp" that no one can have chosen in
  // advance, which the running user alone may open. Sets `name` and `file`.
  virtual int CreateTemporary(const Handle& dir, std::string* name,
                              Handle* file) = 0;
  // Gives the complete `file`, made by this run (by CreateTemporary, or
  // created by OpenEntry), the access of the file `replaced` that it takes
  // the place of, when that file belongs to the running user (on POSIX its
  // group and permission bits; a run as root keeps its owner too).
  // Otherwise, and when `replaced` is null (a new file), the access a new
  // file of its directory gets: the mode of the umask on POSIX, the rights
  // the directory passes on under Windows. -EPERM when the group of
  // `replaced` may not be given; 0 or another error.
  virtual int SetAccess(const Handle& file, const Entry* replaced) = 0;
  // The name of the group `group` (POSIX), or its number.
  virtual std::string GroupName(uint32_t group) = 0;
  // Reads up to `n` bytes at the file's position. The count (0 at the end)
  // or an error.
  virtual long Read(const Handle& file, char* buf, size_t n) = 0;
  // Writes up to `n` bytes at the file's position. The count or an error.
  virtual long Write(const Handle& file, const char* buf, size_t n) = 0;
  // Reads up to `n` bytes at `offset` from the start, wherever the file's
  // position is. The count (0 at the end) or an error.
  virtual long ReadAt(const Handle& file, int64_t offset, char* buf,
                      size_t n) = 0;
  // Writes up to `n` bytes at `offset` from the start. The count or an
  // error.
  virtual long WriteAt(const Handle& file, int64_t offset, const char* buf,
                       size_t n) = 0;
  // Moves the file's position to `offset` from the start. 0 or an error.
  virtual int Seek(const Handle& file, int64_t offset) = 0;
  // Makes the file `size` bytes long; its position stays. 0 or an error.
  virtual int SetSize(const Handle& file, int64_t size) = 0;
  // Finds the first stretch of data at or after `from` of a file that may
  // be sparse: sets [`start`, `end`) and moves the file's position to
  // `start`. What lies before `start` is a hole, which reads as NUL bytes.
  // Returns 0, 1 when only a hole is left, or an error. A platform (or file
  // system) that cannot tell holes says all of the file is data.
  virtual int DataAt(const Handle& file, int64_t from, int64_t* start,
                     int64_t* end) = 0;
  // Flushes the file's data to stable storage. 0 or an error.
  virtual int Sync(const Handle& file) = 0;
  // Hands each name in directory `dir` to `each`, without "." and "..", in
  // no particular order. The name is valid only during the call.
  using NameVisitor = std::function<void(std::string_view name)>;
  virtual int ListDirectory(const Handle& dir, const NameVisitor& each) = 0;
  // Deletes the entry `name` of directory `dir`: a link itself, never its
  // target; a directory only when it is empty (-ENOTEMPTY otherwise).
  virtual int Remove(const Handle& dir, const std::string& name) = 0;
  // Makes the new directory `name` in directory `dir`, private from the
  // start: the running user alone may open it (POSIX: mode 0700; Windows: a
  // protected list granting the running user, SYSTEM and Administrators
  // alone). -EEXIST when the name is taken.
  virtual int MakeDirectory(const Handle& dir, const std::string& name) = 0;
  // Makes the directory open on `dir` private, as MakeDirectory makes a new
  // one. 0 or an error.
  virtual int MakePrivate(const Handle& dir) = 0;
  // Sets `others` to whether a user other than the directory's owner, root
  // and the system's own may add, remove or rename entries in the
  // directory open on `dir`. POSIX: a write bit for others, or for its
  // group when the group has a member other than the owner (as a
  // supplementary or a primary group); access control lists are not read.
  // Windows: an entry of its list that allows another account to add
  // files or folders, delete children, delete it, or change its rights or
  // its owner. 0 or an error.
  virtual int OthersMayChange(const Handle& dir, bool* others) = 0;
  // Whether the directory open on `inner` is the directory open on `outer`
  // or lies inside it, by the file system's own tree: 1, 0, or an error.
  // POSIX walks ".." up from `inner` to the root of its mount; Windows
  // compares the final paths of both.
  virtual int Inside(const Handle& inner, const Handle& outer) = 0;
  // Gives the file open on `file` (for kMove) a second name `to` in
  // directory `to_dir`, never replacing (-EEXIST): the file the handle
  // holds, whatever stands at its name meanwhile. -EXDEV across mounts;
  // -ENOTSUP where the file system keeps one name a file or the system
  // offers no such call; -EPERM where the system refuses this user a
  // second name of that file; -ENOENT once the file has no name left.
  // Linux: linkat of /proc/self/fd/N, following that link (without /proc
  // mounted, -ENOTSUP); Windows: the link made on the handle itself.
  virtual int LinkOpened(const Handle& file, const Handle& to_dir,
                         const std::string& to) = 0;
  // Takes away the name through which `file` was opened for kMove, by the
  // handle itself: never another file that stands at that name meanwhile.
  // Windows: the handle's file is marked for deletion, and its name goes
  // once the handle is closed. Linux has no call that removes a file by
  // its handle: -ENOTSUP, and the caller takes the name away by a rename
  // into a folder of its own, where it judges the entry before removing it
  // (file_services.h, TakeAway). 0 or an error.
  virtual int RemoveOpened(const Handle& file) = 0;
  // Sets `name` to twelve characters of a-z and 0-9 that no one can have
  // chosen in advance. 0 or an error.
  virtual int RandomName(std::string* name) = 0;
  // Whether the running user may make `change` to the entry `name` of
  // directory `dir` by the system's rules (its rights on the directory and
  // the file, a sticky directory, a read-only file system): 0 or the error
  // the change would meet. Changes nothing; a missing entry is no refusal.
  virtual int MayChange(const Handle& dir, const std::string& name,
                        EntryChange change) = 0;
  // Gives the entry `from` of directory `from_dir` the name `to` in
  // directory `to_dir` (the same mount), in one step. With `replace` an
  // entry of that name is replaced; without, the rename fails with -EEXIST
  // when one is there. -EXDEV across mounts; -ENOTSUP where the file system
  // cannot rename without replacing.
  virtual int Rename(const Handle& from_dir, const std::string& from,
                     const Handle& to_dir, const std::string& to,
                     bool replace) = 0;
  // Gives the file `from` of directory `from_dir` a second name `to` in
  // directory `to_dir`, never replacing (-EEXIST); a link at `from` is
  // linked itself, never its target. -EXDEV across mounts; -ENOTSUP where
  // the file system keeps one name a file, -EPERM where the system refuses
  // this user a second name of that file.
  virtual int Link(const Handle& from_dir, const std::string& from,
                   const Handle& to_dir, const std::string& to) = 0;
  // Gives the complete `file`, a copy made by this run (CreateTemporary),
  // the modification time `access.modified` and the access `access` says.
  // A copy never carries set-user-id, set-group-id, sticky or execute bits,
  // and a kept copy stays the running user's alone. 0 or an error.
  virtual int SetCopyAccess(const Handle& file, const CopyAccess& access) = 0;
  // Flushes directory `dir`, so that the names made or changed in it
  // survive a crash.
  virtual int SyncDirectory(const Handle& dir) = 0;
  // Takes an exclusive lock on the current directory itself, whatever path
  // reached it, without creating any file; it is held until the process
  // ends, however it ends (nothing of the run comes after its release). 0,
  // or -EWOULDBLOCK when another process holds it, or another error.
  virtual int LockDirectory() = 0;

  // Facts for messages. Their texts are as standard output and standard
  // error carry them: on Windows in the console's code page (the code page
  // of the console the process has, also when its output goes to a file).

  // The system's own words for the error value `err`.
  virtual std::string ErrorText(int err) = 0;
  // The path of the current directory (the game directory) as the operator
  // knows it, or empty when it cannot be told.
  virtual std::string WorkingDirectory() = 0;
  // Who owns the entry at `path` (relative to the current directory, or
  // absolute), and who runs. 0 or an error.
  virtual int OwnerOf(const std::string& path, Ownership* owners) = 0;
  // A text of the programs' own in UTF-8 (a path, a name, an argument) as
  // the texts above are: on Windows in the console's code page, a letter
  // that code page lacks shown as "?"; on Linux as it is.
  virtual std::string ConsoleText(std::string_view text) = 0;

  // Clock and console.

  virtual LocalTime Now() = 0;
  // Writes bytes to the console (standard output), lines ended as the
  // platform ends them. 0 or an error.
  virtual int ConsoleWrite(std::string_view bytes) = 0;
  // Writes bytes to standard error, likewise. 0 or an error.
  virtual int ErrorWrite(std::string_view bytes) = 0;
  // Whether the console is a terminal.
  virtual bool ConsoleIsTerminal() = 0;

 protected:
  friend class Handle;
  friend class OsWrapper;
  // Releases what `id` stands for, whatever else happens. 0 or the error
  // the system reported on it (never -EINTR). Only a Handle closes.
  virtual int Close(int id) = 0;
};

// A call of the seam as a double sees it: the method's name, and the call
// itself, to make on the target (or not).
class SeamCall {
 public:
  template <typename Make>
  SeamCall(std::string_view method, Make& make)
      : method_(method), make_(&make), call_([](void* m) -> long {
          return static_cast<long>((*static_cast<Make*>(m))());
        }) {}
  // The name of the method, as in Os: "Read", "Rename".
  std::string_view method() const { return method_; }
  // Makes the call on the target; its result.
  long Make() const { return call_(make_); }

 private:
  std::string_view method_;
  void* make_;
  long (*call_)(void*);
};

// Forwards every call to a target; every call that can fail passes through
// Through, the one function a double overrides to fail, delay or watch any
// call. A double overrides a method itself only to model what it does.
class OsWrapper : public Os {
 public:
  explicit OsWrapper(Os* target) : target_(target) {}

  void PrepareProcess() override { target_->PrepareProcess(); }
  void WatchBreaks() override { target_->WatchBreaks(); }
  void EndOnBreaks() override { target_->EndOnBreaks(); }
  int TakeBreak() override { return target_->TakeBreak(); }
  void EndByBreak(int signal) override { target_->EndByBreak(signal); }
  std::vector<std::string> Arguments(int argc, char** argv) override {
    return target_->Arguments(argc, argv);
  }
  int OpenEntry(const Handle& d, const std::string& n, Access a, bool c,
                Entry* e, Handle* h) override {
    return Pass("OpenEntry", h,
                [&] { return target_->OpenEntry(d, n, a, c, e, h); });
  }
  int OpenRoot(const std::string& p, Handle* r, size_t* l) override {
    return Pass("OpenRoot", r, [&] { return target_->OpenRoot(p, r, l); });
  }
  int CreateTemporary(const Handle& d, std::string* n, Handle* f) override {
    return Pass("CreateTemporary", f,
                [&] { return target_->CreateTemporary(d, n, f); });
  }
  int SetAccess(const Handle& f, const Entry* r) override {
    return Pass("SetAccess", [&] { return target_->SetAccess(f, r); });
  }
  std::string GroupName(uint32_t g) override { return target_->GroupName(g); }
  long Read(const Handle& f, char* b, size_t n) override {
    return Pass("Read", [&] { return target_->Read(f, b, n); });
  }
  long Write(const Handle& f, const char* b, size_t n) override {
    return Pass("Write", [&] { return target_->Write(f, b, n); });
  }
  long ReadAt(const Handle& f, int64_t o, char* b, size_t n) override {
    return Pass("ReadAt", [&] { return target_->ReadAt(f, o, b, n); });
  }
  long WriteAt(const Handle& f, int64_t o, const char* b, size_t n) override {
    return Pass("WriteAt", [&] { return target_->WriteAt(f, o, b, n); });
  }
  int Seek(const Handle& f, int64_t o) override {
    return Pass("Seek", [&] { return target_->Seek(f, o); });
  }
  int SetSize(const Handle& f, int64_t s) override {
    return Pass("SetSize", [&] { return target_->SetSize(f, s); });
  }
  int DataAt(const Handle& f, int64_t from, int64_t* s, int64_t* e) override {
    return Pass("DataAt", [&] { return target_->DataAt(f, from, s, e); });
  }
  int Sync(const Handle& f) override {
    return Pass("Sync", [&] { return target_->Sync(f); });
  }
  int ListDirectory(const Handle& d, const NameVisitor& each) override {
    return Pass("ListDirectory",
                [&] { return target_->ListDirectory(d, each); });
  }
  int Remove(const Handle& d, const std::string& n) override {
    return Pass("Remove", [&] { return target_->Remove(d, n); });
  }
  int MakeDirectory(const Handle& d, const std::string& n) override {
    return Pass("MakeDirectory", [&] { return target_->MakeDirectory(d, n); });
  }
  int MakePrivate(const Handle& d) override {
    return Pass("MakePrivate", [&] { return target_->MakePrivate(d); });
  }
  int OthersMayChange(const Handle& d, bool* o) override {
    return Pass("OthersMayChange",
                [&] { return target_->OthersMayChange(d, o); });
  }
  int Inside(const Handle& i, const Handle& o) override {
    return Pass("Inside", [&] { return target_->Inside(i, o); });
  }
  int LinkOpened(const Handle& f, const Handle& d,
                 const std::string& t) override {
    return Pass("LinkOpened", [&] { return target_->LinkOpened(f, d, t); });
  }
  int RemoveOpened(const Handle& f) override {
    return Pass("RemoveOpened", [&] { return target_->RemoveOpened(f); });
  }
  int RandomName(std::string* n) override {
    return Pass("RandomName", [&] { return target_->RandomName(n); });
  }
  int MayChange(const Handle& d, const std::string& n, EntryChange c) override {
    return Pass("MayChange", [&] { return target_->MayChange(d, n, c); });
  }
  int Rename(const Handle& fd, const std::string& f, const Handle& td,
             const std::string& t, bool r) override {
    return Pass("Rename", [&] { return target_->Rename(fd, f, td, t, r); });
  }
  int Link(const Handle& fd, const std::string& f, const Handle& td,
           const std::string& t) override {
    return Pass("Link", [&] { return target_->Link(fd, f, td, t); });
  }
  int SetCopyAccess(const Handle& f, const CopyAccess& a) override {
    return Pass("SetCopyAccess", [&] { return target_->SetCopyAccess(f, a); });
  }
  int SyncDirectory(const Handle& d) override {
    return Pass("SyncDirectory", [&] { return target_->SyncDirectory(d); });
  }
  int LockDirectory() override {
    return Pass("LockDirectory", [&] { return target_->LockDirectory(); });
  }
  std::string ErrorText(int err) override { return target_->ErrorText(err); }
  std::string WorkingDirectory() override {
    return target_->WorkingDirectory();
  }
  int OwnerOf(const std::string& p, Ownership* o) override {
    return Pass("OwnerOf", [&] { return target_->OwnerOf(p, o); });
  }
  std::string ConsoleText(std::string_view t) override {
    return target_->ConsoleText(t);
  }
  LocalTime Now() override { return target_->Now(); }
  int ConsoleWrite(std::string_view b) override {
    return Pass("ConsoleWrite", [&] { return target_->ConsoleWrite(b); });
  }
  int ErrorWrite(std::string_view b) override {
    return Pass("ErrorWrite", [&] { return target_->ErrorWrite(b); });
  }
  bool ConsoleIsTerminal() override { return target_->ConsoleIsTerminal(); }

 protected:
  // The one door of every call that can fail. Makes the call; a double
  // returns an error value instead, or throws, or makes it and looks at
  // what it did. A Close (closing what a Handle held) must be made, or the
  // handle is lost; a double may still report a failure of it.
  virtual long Through(const SeamCall& call) { return call.Make(); }

  int Close(int id) override {
    return Pass("Close", [&] { return target_->Close(id); });
  }

  // Passes the call `make` of `method` through the door: how every method
  // here forwards, and how a double that models a method itself keeps it on
  // the door.
  template <typename Make>
  auto Pass(std::string_view method, Make&& make) -> decltype(make()) {
    return static_cast<decltype(make())>(Through(SeamCall(method, make)));
  }
  // A call that opens: what it opens is closed through this wrapper, so
  // that a double sees the close.
  template <typename Make>
  int Pass(std::string_view method, Handle* opened, Make&& make) {
    int rc = Pass(method, make);
    if (opened->valid() && !opened->IsCurrentDirectory()) {
      opened->Rebind(*this);
    }
    return rc;
  }

 private:
  Os* target_;
};

inline int Handle::Close() {
  if (id_ == kNone || id_ == kCurrentDirectory) return 0;
  return os_->Close(std::exchange(id_, kNone));
}

inline void Handle::Reset() noexcept { Close(); }

// The operating system this program runs on.
Os& SystemOs();

}  // namespace zw

#endif  // ZW_COMMON_OS_H_
