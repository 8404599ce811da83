// Every call a run makes through the platform seam fails in turn, in
// process, on every platform (strace sees no Win32 call). After each fault
// the game directory must hold only states a run can leave behind, and a run
// without the fault must then give the files of a run that never failed.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "game_files.h"
#include "in_process.h"
#include "testing.h"

namespace zw {
namespace {

namespace fs = std::filesystem;
using e2e::Differences;
using e2e::InProcess;
using e2e::kAnsiPageRun;
using e2e::kAnsiRun;
using e2e::kDailyKeepingRun;
using e2e::kDailyRun;
using e2e::kScoreRun;
using e2e::OldOrNew;
using e2e::RunIn;
using e2e::SetUpGame;
using e2e::Snapshot;
using e2e::TakeSnapshot;
using e2e::TwoCleanNights;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::WriteFile;

// The real system with a fixed clock and a recorded console, whose
// `fail_at`-th file call fails with `error`.
class FaultyOs : public testing::FakeOs {
 public:
  FaultyOs() { now = {2024, 3, 15, 21, 7, 45, 0}; }

  int OpenEntry(int d, const std::string& n, Access a, bool c, Entry* e,
                int* h) override {
    *h = -1;
    return Fault(Call::kOpenEntry) ? -error
                                   : FakeOs::OpenEntry(d, n, a, c, e, h);
  }
  int OpenRoot(const std::string& p, int* r, size_t* l) override {
    return Fault(Call::kOpenRoot) ? -error : FakeOs::OpenRoot(p, r, l);
  }
  int CreateTemporary(int d, std::string* n) override {
    return Fault(Call::kCreateTemporary) ? -error
                                         : FakeOs::CreateTemporary(d, n);
  }
  int SetAccess(int h, const Entry* r) override {
    return Fault(Call::kSetAccess) ? -error : FakeOs::SetAccess(h, r);
  }
  long Read(int fd, char* b, size_t n) override {
    return Fault(Call::kRead) ? -error : FakeOs::Read(fd, b, n);
  }
  long Write(int fd, const char* b, size_t n) override {
    return Fault(Call::kWrite) ? -WriteError() : FakeOs::Write(fd, b, n);
  }
  int Seek(int fd, int64_t o) override {
    return Fault(Call::kSeek) ? -error : FakeOs::Seek(fd, o);
  }
  int SetSize(int fd, int64_t size) override {
    return Fault(Call::kSetSize) ? -WriteError() : FakeOs::SetSize(fd, size);
  }
  int DataAt(int fd, int64_t from, int64_t* start, int64_t* end) override {
    return Fault(Call::kDataAt) ? -error : FakeOs::DataAt(fd, from, start, end);
  }
  int Sync(int fd) override {
    return Fault(Call::kSync) ? -WriteError() : FakeOs::Sync(fd);
  }
  int Close(int fd) override {
    int rc = FakeOs::Close(fd);  // the handle is gone either way
    return Fault(Call::kClose) ? -error : rc;
  }
  int ListDirectory(const std::string& d, const NameVisitor& each) override {
    return Fault(Call::kListDirectory) ? -error
                                       : FakeOs::ListDirectory(d, each);
  }
  int Remove(int d, const std::string& n) override {
    if (!Fault(Call::kRemove)) return FakeOs::Remove(d, n);
    failed_remove = true;
    return -error;
  }
  int Rename(int fd, const std::string& f, int td,
             const std::string& t) override {
    return Fault(Call::kRename) ? -error : FakeOs::Rename(fd, f, td, t);
  }
  int SyncDirectory(int d) override {
    return Fault(Call::kSyncDirectory) ? -WriteError()
                                       : FakeOs::SyncDirectory(d);
  }
  // The lock of a run in this process is not taken: runs follow each other.
  int LockDirectory() override {
    return Fault(Call::kLockDirectory) ? -error : FakeOs::LockDirectory();
  }

  int calls = 0;
  int fail_at = 0;
  int error = EIO;
  bool disk_full = false;  // writes fail with ENOSPC instead
  bool stays = false;      // every later call of the failed kind fails too
  bool failed_remove = false;

 private:
  enum class Call {
    kOpenEntry,
    kOpenRoot,
    kCreateTemporary,
    kSetAccess,
    kRead,
    kWrite,
    kSeek,
    kSetSize,
    kDataAt,
    kSync,
    kClose,
    kListDirectory,
    kRemove,
    kRename,
    kSyncDirectory,
    kLockDirectory
  };
  bool Fault(Call call) {
    if (++calls == fail_at) failed_ = call;
    return failed_ == call && (calls == fail_at || stays);
  }
  int WriteError() const { return disk_full ? ENOSPC : error; }
  std::optional<Call> failed_;
};

// A bulletin as zwscore writes it of the game directory of SetUpGame.
const std::string& Bulletin() {
  static const std::string bulletin = [] {
    ScopedTempDir dir;
    SetUpGame("old bulletin\r\n");
    FaultyOs os;
    RunIn(kScoreRun, os);
    return ReadFile("score.txt");
  }();
  return bulletin;
}

// Files a run writes in place and leaves for the next run to write again.
const std::set<std::string> kWrittenInPlace = {"score.new"};

// How a call fails: once, or on every later call of its kind, as a disk
// that stays full or a part of it that stays unreadable.
struct Mode {
  const char* name;
  bool disk_full;
  bool stays;
};
const Mode kModes[] = {{"I/O error", false, false},
                       {"disk full", true, false},
                       {"disk stays full", true, true},
                       {"I/O error again and again", false, true}};

void GameDirectory() { SetUpGame(Bulletin()); }

void GameDirectoryWithPage() {
  GameDirectory();
  WriteFile("score.htm", "old page\r\n");
}

void GameDirectoryKeepingRemovedPlayers() {
  GameDirectory();
  fs::create_directory("kept");
}

void FailEveryCall(const InProcess& p, void (*setup)() = GameDirectory) {
  const auto [start, clean, clean_twice, calls] =
      TwoCleanNights<FaultyOs>(p, setup);
  if (::testing::Test::HasFailure()) return;
  int held = 0, runs = 0;
  for (int at = 1; at <= calls; ++at) {
    for (const Mode& mode : kModes) {
      ++runs;
      ScopedTempDir dir;
      setup();
      FaultyOs os;
      os.fail_at = at;
      os.disk_full = mode.disk_full;
      os.stays = mode.stays;
      int status = RunIn(p, os);
      Snapshot after = TakeSnapshot();
      std::string problems;
      if (status != kExitOk && status != kExitFailure) {
        problems += " status " + std::to_string(status);
      }
      if (status == kExitFailure && os.errors.empty()) {
        problems += " no line on standard error";
      }
      problems +=
          OldOrNew(start, clean, after, kWrittenInPlace, os.failed_remove);
      // A run that completed did the whole work; only the backup may have
      // been left as it was, with a warning.
      Snapshot done = after, want = clean;
      if (!os.errors.empty()) {
        done.erase("user.bak");
        want.erase("user.bak");
      }
      if (status == kExitOk && done != want) {
        problems += " completed but" + Differences(want, done);
      }
      // The next run, without the fault, finishes the work.
      FaultyOs again;
      if (RunIn(p, again) != kExitOk) problems += " rerun failed";
      Snapshot final_state = TakeSnapshot();
      // A daily run that put its daily file in place made its draw; a run
      // after it draws again, and a backup may be missing its old copy.
      for (const char* name : {"daily.fil", "user.bak"}) {
        final_state.erase(name);
      }
      // After a run that completed, the next one is a second run.
      Snapshot expected = status == kExitOk ? clean_twice : clean;
      expected.erase("daily.fil");
      expected.erase("user.bak");
      if (final_state != expected) {
        problems += " after rerun:" + Differences(expected, final_state);
      }
      if (problems.empty()) {
        ++held;
      } else {
        ADD_FAILURE() << p.program.name << " call " << at << " (" << mode.name
                      << "):" << problems << "\n"
                      << os.console << os.errors;
      }
    }
  }
  std::cout << p.program.name << ": " << calls << " seam calls, " << runs
            << " faulty runs, " << held << " held every invariant\n";
}

TEST(SeamFaults, Zwscore) { FailEveryCall(kScoreRun); }
TEST(SeamFaults, Zwansi) { FailEveryCall(kAnsiRun); }
TEST(SeamFaults, ZwansiWithThePage) {
  FailEveryCall(kAnsiPageRun, GameDirectoryWithPage);
}
TEST(SeamFaults, Zwdaily) { FailEveryCall(kDailyRun); }
TEST(SeamFaults, ZwdailyKeepingRemovedPlayers) {
  FailEveryCall(kDailyKeepingRun, GameDirectoryKeepingRemovedPlayers);
}

}  // namespace
}  // namespace zw
