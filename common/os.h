// The one seam between the programs and the operating system.
//
// Files, directory search, clock, console, the lock on the game directory and
// the break signals all go through Os. PosixOs is the real implementation;
// tests wrap it (see OsWrapper) to fail a chosen call, or replace the clock
// and console. Every file method returns a negative error value on failure
// and never throws: turning errors into failures is the job of the file
// services. Error values are errno values, or one of the two below.
//
// The game directory is shared with the game, which may run as another user,
// so every name in it is taken as hostile: a game file is used through a
// symbolic link only when the link belongs to the user running the program,
// only regular files are ever read or written, and new files are created
// exclusively.
#ifndef ZW_COMMON_OS_H_
#define ZW_COMMON_OS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zw {

// A symbolic link at a game file's name that belongs to another user.
inline constexpr int kErrForeignLink = 0x10001;
// A device, FIFO or socket where a game file is meant.
inline constexpr int kErrNotAFile = 0x10002;

// What a directory entry is, as far as DOS name lookup cares. A link of the
// running user's own is described by what it leads to.
enum class FileKind { kRegular, kDirectory, kForeignLink, kOther };

struct FileInfo {
  FileKind kind = FileKind::kRegular;
  // The DOS read-only attribute: the owner write bit is clear.
  bool read_only = false;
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

enum class OpenMode {
  kRead,       // existing file, reading only
  kWrite,      // writing, created when missing, never truncated on open
  kReadWrite,  // reading and writing, created when missing
};

class Os {
 public:
  virtual ~Os() = default;

  // Opens the game file `path`. A symbolic link is followed only when it
  // belongs to the running user (-kErrForeignLink otherwise); what is opened
  // must be a regular file (-EISDIR for a directory, -kErrNotAFile for
  // anything else). A missing file is created exclusively for kWrite and
  // kReadWrite, never through a name that appeared meanwhile. The kind is
  // judged on the opened handle, so no one can swap the name in between.
  // Returns a handle (>= 0) or the negative error.
  virtual int Open(const std::string& path, OpenMode mode) = 0;
  // Creates a new empty file for writing under a name of the form
  // ".zw-XXXXXXXXXXXX.tmp" that no one can have chosen in advance, readable
  // by the running user alone when `private_file`. Returns a handle and sets
  // `path`, or returns the negative error.
  virtual int CreateTemporary(bool private_file, std::string* path) = 0;
  // Reads up to `n` bytes at the handle's position. Returns the count (0 at
  // the end) or -errno. -EINTR when a signal arrived before any byte.
  virtual long Read(int fd, char* buf, size_t n) = 0;
  // Writes up to `n` bytes at the handle's position. Returns the count or
  // -errno.
  virtual long Write(int fd, const char* buf, size_t n) = 0;
  // Moves the handle's position to `offset` from the start. 0 or -errno.
  virtual int Seek(int fd, int64_t offset) = 0;
  // Cuts the file to zero length. 0 or -errno.
  virtual int TruncateToZero(int fd) = 0;
  // Flushes the file's data to stable storage. 0 or -errno.
  virtual int Sync(int fd) = 0;
  // Releases the handle. 0 or -errno.
  virtual int Close(int fd) = 0;

  // Describes the entry `path`: a link of the running user's own by what it
  // leads to, any other link as kForeignLink. -ENOENT when there is nothing
  // (a dangling link of one's own included).
  virtual int Inspect(const std::string& path, FileInfo* info) = 0;
  // Lists the names in directory `dir` ("" for the current one), without
  // "." and "..", in no particular order. 0 or -errno.
  virtual int ListDirectory(const std::string& dir,
                            std::vector<std::string>* names) = 0;
  // Deletes a directory entry (a link itself, never its target). 0 or
  // -errno.
  virtual int Remove(const std::string& path) = 0;
  // Gives `from` the name `to`, replacing an entry of that name in one step.
  // 0 or -errno.
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // Flushes directory `dir` ("" for the current one), so that a rename in it
  // survives a crash. 0 or -errno.
  virtual int SyncDirectory(const std::string& dir) = 0;
  // Takes an exclusive lock on the current directory without creating any
  // file, held until the process ends, however it ends. Returns the handle
  // that holds it, or -EWOULDBLOCK when another process holds it.
  virtual int LockDirectory() = 0;

  virtual LocalTime Now() = 0;

  // Writes bytes to the console (standard output). 0 or -errno.
  virtual int ConsoleWrite(std::string_view bytes) = 0;
  // Writes bytes to standard error. 0 or -errno.
  virtual int ErrorWrite(std::string_view bytes) = 0;
  // Whether the console is a terminal.
  virtual bool ConsoleIsTerminal() = 0;

  // The break signal that arrived since the last call (0 when none), cleared
  // by reading it.
  virtual int TakeBreak() = 0;
};

// Forwards every call to a target; tests override only what they need.
class OsWrapper : public Os {
 public:
  explicit OsWrapper(Os* target) : target_(target) {}
  int Open(const std::string& p, OpenMode m) override {
    return target_->Open(p, m);
  }
  int CreateTemporary(bool private_file, std::string* path) override {
    return target_->CreateTemporary(private_file, path);
  }
  long Read(int fd, char* b, size_t n) override {
    return target_->Read(fd, b, n);
  }
  long Write(int fd, const char* b, size_t n) override {
    return target_->Write(fd, b, n);
  }
  int Seek(int fd, int64_t o) override { return target_->Seek(fd, o); }
  int TruncateToZero(int fd) override { return target_->TruncateToZero(fd); }
  int Sync(int fd) override { return target_->Sync(fd); }
  int Close(int fd) override { return target_->Close(fd); }
  int Inspect(const std::string& p, FileInfo* i) override {
    return target_->Inspect(p, i);
  }
  int ListDirectory(const std::string& d,
                    std::vector<std::string>* n) override {
    return target_->ListDirectory(d, n);
  }
  int Remove(const std::string& p) override { return target_->Remove(p); }
  int Rename(const std::string& f, const std::string& t) override {
    return target_->Rename(f, t);
  }
  int SyncDirectory(const std::string& d) override {
    return target_->SyncDirectory(d);
  }
  int LockDirectory() override { return target_->LockDirectory(); }
  LocalTime Now() override { return target_->Now(); }
  int ConsoleWrite(std::string_view b) override {
    return target_->ConsoleWrite(b);
  }
  int ErrorWrite(std::string_view b) override { return target_->ErrorWrite(b); }
  bool ConsoleIsTerminal() override { return target_->ConsoleIsTerminal(); }
  int TakeBreak() override { return target_->TakeBreak(); }

 private:
  Os* target_;
};

// The operating system this program runs on.
Os& SystemOs();

// A further way to ask a program for its help on this platform ("/?" on
// Windows), or empty.
std::string_view HelpSwitch();

// Makes the process safe to start work in: standard input, output and error
// that were closed are opened on the null device (so no game file can take
// their place), and a console whose reader went away cannot end the run.
void PrepareProcess();

// Routes SIGINT and SIGTERM to Os::TakeBreak instead of ending the process.
// Blocking calls then return -EINTR so the run reaches its next check.
void InstallBreakHandlers();

// Restores the default action of `signal` and raises it, so the caller sees
// the process end by that signal.
[[noreturn]] void RaiseDefault(int signal);

}  // namespace zw

#endif  // ZW_COMMON_OS_H_
