// The one seam between the programs and the operating system.
//
// Files, directory search, clock, console, child process and the break
// signals all go through Os. PosixOs is the real implementation; tests wrap it
// (see OsWrapper) to fail a chosen call, or replace the clock and console.
// Every file method returns a negative errno value on failure and never
// throws: turning errors into failures is the job of the file services.
#ifndef ZW_COMMON_OS_H_
#define ZW_COMMON_OS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zw {

// What a directory entry is, as far as DOS name lookup cares.
struct FileInfo {
  bool is_directory = false;
  // The DOS read-only attribute: the owner write bit is clear.
  bool read_only = false;
  // A regular file (not a device, FIFO or socket); only those are cut.
  bool regular = false;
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

  // Opens `path`. Returns a handle (>= 0) or -errno.
  virtual int Open(const std::string& path, OpenMode mode) = 0;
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

  // Describes the file at `path` (symbolic links followed). 0 or -errno.
  virtual int Stat(const std::string& path, FileInfo* info) = 0;
  // Lists the names in directory `dir` ("" for the current one), without
  // "." and "..", in no particular order. 0 or -errno.
  virtual int ListDirectory(const std::string& dir,
                            std::vector<std::string>* names) = 0;
  // Deletes a file. 0 or -errno.
  virtual int Remove(const std::string& path) = 0;
  // Gives `from` the name `to`, replacing a file of that name in one step.
  // 0 or -errno.
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // Flushes directory `dir` ("" for the current one), so that a rename in it
  // survives a crash. 0 or -errno.
  virtual int SyncDirectory(const std::string& dir) = 0;

  virtual LocalTime Now() = 0;

  // Writes bytes to the console (standard output). 0 or -errno.
  virtual int ConsoleWrite(std::string_view bytes) = 0;
  // Whether the console is a terminal that understands cursor placement.
  virtual bool ConsoleIsTerminal() = 0;

  // Value of an environment variable, or nullptr.
  virtual const char* GetEnv(const char* name) = 0;
  // Runs `interpreter` with the arguments "-c" and `command` as a child
  // process and waits for it. Returns its wait status, or -errno when it
  // could not be started.
  virtual int RunInterpreter(const std::string& interpreter,
                             const std::string& command) = 0;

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
  int Stat(const std::string& p, FileInfo* i) override {
    return target_->Stat(p, i);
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
  LocalTime Now() override { return target_->Now(); }
  int ConsoleWrite(std::string_view b) override {
    return target_->ConsoleWrite(b);
  }
  bool ConsoleIsTerminal() override { return target_->ConsoleIsTerminal(); }
  const char* GetEnv(const char* n) override { return target_->GetEnv(n); }
  int RunInterpreter(const std::string& i, const std::string& c) override {
    return target_->RunInterpreter(i, c);
  }
  int TakeBreak() override { return target_->TakeBreak(); }

 private:
  Os* target_;
};

// The operating system this program runs on.
Os& SystemOs();

// Routes SIGINT and SIGTERM to Os::TakeBreak instead of ending the process.
// Blocking calls then return -EINTR so the run reaches its next check.
void InstallBreakHandlers();

// Restores the default action of `signal` and raises it, so the caller sees
// the process end by that signal.
[[noreturn]] void RaiseDefault(int signal);

}  // namespace zw

#endif  // ZW_COMMON_OS_H_
