// The one seam between the programs and the operating system.
//
// Everything a program knows of its platform goes through Os: the process
// (its standard handles, the operator's break, how it ends after one), game
// files and the game directory, the clock and the console. os_posix.cc and
// os_win32.cc implement it, one per platform, and common/os_contract_test.cc
// states what both must do. Tests wrap an implementation (OsWrapper) to fail
// a chosen call, script a link, or replace the clock and the console.
//
// The seam gives only what a platform must give. The rules that every
// platform keeps for game files (which links are followed, what counts as a
// file) are written once above it, in own_links.h, on what OpenEntry says of
// each entry.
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
#include <vector>

namespace zw {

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

// How an entry is opened.
enum class Access {
  kLook,       // nothing is read or written: only what the entry is
  kRead,       // an existing file, for reading
  kWrite,      // for writing; an existing file is not cut
  kUpdate,     // for reading and writing; a read-only file for reading only
  kDirectory,  // a directory, to open entries in it
};

// A change of a directory entry that a dry run asks about (Os::MayChange).
enum class EntryChange {
  kCreate,   // a new entry of the name is made
  kReplace,  // a new file is made and renamed over the entry, keeping its
             // group when it is the running user's file
  kDelete,   // the entry is removed
};

// The current directory, for the calls that take a directory handle.
inline constexpr int kHere = -100;

// What a directory entry is, as a handle of the entry itself shows it.
enum class FileKind { kRegular, kDirectory, kLink, kOther };

struct Entry {
  FileKind kind = FileKind::kRegular;
  // The DOS attributes: read-only (on POSIX the owner write bit is clear),
  // hidden and system (only Windows has these two).
  bool read_only = false;
  bool hidden = false;
  bool system = false;
  // Whether it belongs to the user running the program, and on POSIX its
  // owner, group and permission bits, which a file that takes its place
  // keeps (SetAccess).
  bool mine = false;
  uint32_t owner = 0;
  uint32_t group = 0;
  uint32_t mode = 0;
  // How many names the file has (more than one: hard links), and its length.
  uint32_t names = 1;
  int64_t size = 0;
  // The file system it is on (a rename never leaves it).
  uint64_t volume = 0;
  // A link: the path it leads to, as written in it (relative to the
  // link's directory unless absolute).
  std::string target;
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
  // A further way to ask for the help on this platform ("/?"), or empty.
  virtual std::string_view HelpSwitch() = 0;
  // How the help names the ways to break a run off here, as a sentence.
  virtual std::string_view BreakHelp() = 0;
  // How to find the process that holds the lock of LockDirectory here.
  virtual std::string_view LockHelp() = 0;

  // Game files and the game directory. A directory is named by a handle:
  // kHere for the current directory (the game directory), or one that
  // OpenEntry gave for kDirectory or OpenRoot, so that a walk through
  // directories is decided on what was opened, never on a name looked at
  // again. A `name` in a directory is one name, without a separator.

  // Opens the entry `name` of directory `dir` itself, never what a link
  // there leads to, and describes it in `entry`. A regular file is opened
  // for `access` and its handle stored in `handle` (kLook keeps none), a
  // directory for kDirectory; for anything else the entry is only described
  // and `handle` is -1. A device, FIFO or socket is judged without waiting
  // on it. With `create`, a missing entry becomes a new empty regular file,
  // made exclusively (-EEXIST when one appeared meanwhile). Returns 0,
  // -ENOENT when nothing is there, or another error.
  virtual int OpenEntry(int dir, const std::string& name, Access access,
                        bool create, Entry* entry, int* handle) = 0;
  // When `path` is absolute (a link's target), opens the directory that its
  // start names ("/"; "C:/", "//server/share/") as kDirectory does, sets
  // `length` to the characters that name it and returns 1. Returns 0 for a
  // relative path, or an error.
  virtual int OpenRoot(const std::string& path, int* root, size_t* length) = 0;
  // Creates for writing a new empty file in directory `dir`, under a name
  // of the form ".zw-XXXXXXXXXXXX.tmp" that no one can have chosen in
  // advance, which the running user alone may open. Returns a handle and
  // sets `name`.
  virtual int CreateTemporary(int dir, std::string* name) = 0;
  // Gives the complete file of `handle`, made by this run (by
  // CreateTemporary, or created by OpenEntry), the access of the file
  // `replaced` that it takes the place of, when that file
  // belongs to the running user (on POSIX its group and permission bits; a
  // run as root keeps its owner too). Otherwise, and when `replaced` is
  // null (a new file), the access a new file of its directory gets: the
  // mode of the umask on POSIX, the rights the directory passes on under
  // Windows. -EPERM when the group of `replaced` may not be given; 0 or
  // another error.
  virtual int SetAccess(int handle, const Entry* replaced) = 0;
  // The name of the group `group` (POSIX), or its number.
  virtual std::string GroupName(uint32_t group) = 0;
  // Reads up to `n` bytes at the handle's position. The count (0 at the
  // end) or an error.
  virtual long Read(int handle, char* buf, size_t n) = 0;
  // Writes up to `n` bytes at the handle's position. The count or an error.
  virtual long Write(int handle, const char* buf, size_t n) = 0;
  // Moves the handle's position to `offset` from the start. 0 or an error.
  virtual int Seek(int handle, int64_t offset) = 0;
  // Makes the file `size` bytes long; its position stays. 0 or an error.
  virtual int SetSize(int handle, int64_t size) = 0;
  // Finds the first stretch of data at or after `from` of a file that may
  // be sparse: sets [`start`, `end`) and moves the handle's position to
  // `start`. What lies before `start` is a hole, which reads as NUL bytes.
  // Returns 0, 1 when only a hole is left, or an error. A platform (or file
  // system) that cannot tell holes says all of the file is data.
  virtual int DataAt(int handle, int64_t from, int64_t* start,
                     int64_t* end) = 0;
  // Flushes the file's data to stable storage. 0 or an error.
  virtual int Sync(int handle) = 0;
  // Releases the handle, whatever else happens. 0 or the error the system
  // reported on it (never -EINTR).
  virtual int Close(int handle) = 0;
  // Hands each name in directory `path` ("" for the current one, else
  // ending in a separator) to `each`, without "." and "..", in no particular
  // order. The name is valid only during the call.
  using NameVisitor = std::function<void(std::string_view name)>;
  virtual int ListDirectory(const std::string& path,
                            const NameVisitor& each) = 0;
  // Deletes the entry `name` of directory `dir`: a link itself, never its
  // target. In the current directory `name` may be a relative path.
  virtual int Remove(int dir, const std::string& name) = 0;
  // Makes the new directory `name` in directory `dir`: -EEXIST when the
  // name is taken.
  virtual int MakeDirectory(int dir, const std::string& name) = 0;
  // Whether the running user may make `change` to the entry `name` of
  // directory `dir` by the system's rules (its rights on the directory and
  // the file, a sticky directory, a read-only file system): 0 or the error
  // the change would meet. Changes nothing; a missing entry is no refusal.
  virtual int MayChange(int dir, const std::string& name,
                        EntryChange change) = 0;
  // Gives the entry `from` of directory `from_dir` the name `to` in
  // directory `to_dir` (the same file system), replacing an entry of that
  // name in one step.
  virtual int Rename(int from_dir, const std::string& from, int to_dir,
                     const std::string& to) = 0;
  // Flushes directory `dir`, so that the names made or changed in it
  // survive a crash.
  virtual int SyncDirectory(int dir) = 0;
  // Takes an exclusive lock on the current directory itself, whatever path
  // reached it, without creating any file; it is held until the process
  // ends, however it ends. Returns the handle that holds it, or
  // -EWOULDBLOCK when another process holds it.
  virtual int LockDirectory() = 0;
  // The system's own words for the error value `err`.
  virtual std::string ErrorText(int err) = 0;
  // The words for a file that is not in the current directory, naming that
  // directory: what an operator who ran a program in the wrong place reads.
  virtual std::string MissingFileText() = 0;
  // For a file the system refused: whose it is (or, when it is not there,
  // whose its directory is) and who runs, when that is another user: "it
  // belongs to root, this run is bbs". Empty otherwise. Words for a message
  // only: nothing is decided on them.
  virtual std::string OwnerText(const std::string& path) = 0;

  // Clock and console.

  virtual LocalTime Now() = 0;
  // Writes bytes to the console (standard output), lines ended as the
  // platform ends them. 0 or an error.
  virtual int ConsoleWrite(std::string_view bytes) = 0;
  // Writes bytes to standard error, likewise. 0 or an error.
  virtual int ErrorWrite(std::string_view bytes) = 0;
  // Whether the console is a terminal.
  virtual bool ConsoleIsTerminal() = 0;
};

// Forwards every call to a target; tests override only what they need.
class OsWrapper : public Os {
 public:
  explicit OsWrapper(Os* target) : target_(target) {}
  void PrepareProcess() override { target_->PrepareProcess(); }
  void WatchBreaks() override { target_->WatchBreaks(); }
  void EndOnBreaks() override { target_->EndOnBreaks(); }
  int TakeBreak() override { return target_->TakeBreak(); }
  void EndByBreak(int signal) override { target_->EndByBreak(signal); }
  std::string_view HelpSwitch() override { return target_->HelpSwitch(); }
  std::string_view BreakHelp() override { return target_->BreakHelp(); }
  std::string_view LockHelp() override { return target_->LockHelp(); }
  int OpenEntry(int d, const std::string& n, Access a, bool c, Entry* e,
                int* h) override {
    return target_->OpenEntry(d, n, a, c, e, h);
  }
  int OpenRoot(const std::string& p, int* r, size_t* l) override {
    return target_->OpenRoot(p, r, l);
  }
  int CreateTemporary(int d, std::string* n) override {
    return target_->CreateTemporary(d, n);
  }
  int SetAccess(int h, const Entry* r) override {
    return target_->SetAccess(h, r);
  }
  std::string GroupName(uint32_t g) override { return target_->GroupName(g); }
  long Read(int h, char* b, size_t n) override {
    return target_->Read(h, b, n);
  }
  long Write(int h, const char* b, size_t n) override {
    return target_->Write(h, b, n);
  }
  int Seek(int h, int64_t o) override { return target_->Seek(h, o); }
  int SetSize(int h, int64_t s) override { return target_->SetSize(h, s); }
  int DataAt(int h, int64_t f, int64_t* s, int64_t* e) override {
    return target_->DataAt(h, f, s, e);
  }
  int Sync(int h) override { return target_->Sync(h); }
  int Close(int h) override { return target_->Close(h); }
  int ListDirectory(const std::string& d, const NameVisitor& each) override {
    return target_->ListDirectory(d, each);
  }
  int Remove(int d, const std::string& n) override {
    return target_->Remove(d, n);
  }
  int MakeDirectory(int d, const std::string& n) override {
    return target_->MakeDirectory(d, n);
  }
  int MayChange(int d, const std::string& n, EntryChange c) override {
    return target_->MayChange(d, n, c);
  }
  int Rename(int fd, const std::string& f, int td,
             const std::string& t) override {
    return target_->Rename(fd, f, td, t);
  }
  int SyncDirectory(int d) override { return target_->SyncDirectory(d); }
  int LockDirectory() override { return target_->LockDirectory(); }
  std::string ErrorText(int err) override { return target_->ErrorText(err); }
  std::string MissingFileText() override { return target_->MissingFileText(); }
  std::string OwnerText(const std::string& p) override {
    return target_->OwnerText(p);
  }
  LocalTime Now() override { return target_->Now(); }
  int ConsoleWrite(std::string_view b) override {
    return target_->ConsoleWrite(b);
  }
  int ErrorWrite(std::string_view b) override { return target_->ErrorWrite(b); }
  bool ConsoleIsTerminal() override { return target_->ConsoleIsTerminal(); }

 private:
  Os* target_;
};

// The operating system this program runs on.
Os& SystemOs();

}  // namespace zw

#endif  // ZW_COMMON_OS_H_
