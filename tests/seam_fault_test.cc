// Every call a run makes through the platform seam fails in turn, in
// process, on every platform (strace sees no Win32 call). After each fault
// the game directory must hold only states a run can leave behind, and a run
// without the fault must then give the files of a run that never failed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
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
using e2e::kDailyDryRun;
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
// `fail_at`-th call through the seam fails with `error`, whatever the method.
class FaultyOs : public testing::FakeOs {
 public:
  FaultyOs() { now = {2024, 3, 15, 21, 7, 45, 0}; }

  int calls = 0;
  int fail_at = 0;
  int error = EIO;
  bool disk_full = false;  // writes fail with ENOSPC instead
  bool stays = false;      // every later call of the failed method fails too
  bool failed_remove = false;
  // The methods a fault was made in.
  std::set<std::string, std::less<>> failed;

 protected:
  long Through(const SeamCall& call) override {
    if (++calls == fail_at) failed_method_ = call.method();
    bool fault = failed_method_ == call.method() && (calls == fail_at || stays);
    if (!fault) return FakeOs::Through(call);
    failed.emplace(call.method());
    // A handle is gone whether its close fails or not.
    if (call.method() == "Close") call.Make();
    if (call.method() == "Remove") failed_remove = true;
    return -ErrorOf(call.method());
  }

 private:
  // A disk that is full fails what writes to it with ENOSPC.
  int ErrorOf(std::string_view method) const {
    bool writes = method == "Write" || method == "SetSize" ||
                  method == "Sync" || method == "SyncDirectory";
    return disk_full && writes ? ENOSPC : error;
  }
  std::string failed_method_;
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

// Files a run writes in place and leaves for the next run to write again,
// and the quest-end file and its count while zwscore takes a quest in.
const std::set<std::string> kWrittenInPlace = {"score.new", "taken.fil",
                                               "counted.fil"};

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
  e2e::EnterGameBesideKept();
  GameDirectory();
}

// The game directory and the folder that keeps its removed players, as far
// as one run can be compared with another of the same files.
Snapshot GameAndKept() { return e2e::WithoutIdentities(e2e::Everything()); }

// The game directory alone, of such a snapshot, without what a run cut
// short leaves for the next to finish from its journal: the folder a run
// that keeps removed players on another mount takes their names away
// through, and the files a restore puts back under names of its own first.
Snapshot GameOnly(Snapshot s) {
  std::erase_if(s, [](const auto& e) {
    return e.first.starts_with("../") ||
           e.first.find('/') != std::string::npos ||
           (e.first == ".zw-*" && e.second == "special") ||
           e.first == ".zw-r-*";
  });
  return s;
}

// The player and maze files of `start` that are neither in the game
// directory of `after` nor, byte for byte, in a folder that keeps removed
// players: what a night that keeps removed players never loses.
std::string LostPlayerFiles(const Snapshot& start, const Snapshot& after) {
  std::string lost;
  for (const auto& [name, bytes] : start) {
    bool slot_file =
        name.find('/') == std::string::npos &&
        (name.ends_with(".plr") || name.find('_') != std::string::npos);
    if (!slot_file || (after.count(name) && after.at(name) == bytes)) continue;
    bool kept = false;
    for (const auto& [path, held] : after) {
      kept |= path.starts_with("../kept/") && path.ends_with("/" + name) &&
              held == bytes;
    }
    if (!kept && !after.count(name)) lost += " lost " + name;
  }
  return lost;
}

void FailEveryCall(const InProcess& p, void (*setup)() = GameDirectory) {
  const auto [start, clean, clean_twice, calls] =
      TwoCleanNights<FaultyOs>(p, setup, GameAndKept);
  if (::testing::Test::HasFailure()) return;
  int held = 0, runs = 0;
  std::set<std::string, std::less<>> methods;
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
      methods.insert(os.failed.begin(), os.failed.end());
      Snapshot after = GameAndKept();
      std::string problems;
      if (status != kExitOk && status != kExitFailure) {
        problems += " status " + std::to_string(status);
      }
      if (status == kExitFailure && os.errors.empty()) {
        problems += " no line on standard error";
      }
      problems += OldOrNew(GameOnly(start), GameOnly(clean), GameOnly(after),
                           kWrittenInPlace, os.failed_remove);
      if (start.count("../kept")) problems += LostPlayerFiles(start, after);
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
      if (RunIn(p, again) != kExitOk) {
        problems += " rerun failed: " + again.errors;
      }
      Snapshot final_state = GameAndKept();
      // A daily run that put its daily file in place made its draw; a run
      // after it draws again, and a backup may be missing its old copy.
      for (const char* name : {"daily.fil", "user.bak"}) {
        final_state.erase(name);
      }
      // After a run that completed, the next one is a second run; so it is
      // after a score run that failed once its quest was taken in whole.
      bool quest_done = start.count("end.fil") && !after.count("end.fil") &&
                        !after.count("taken.fil");
      Snapshot expected = status == kExitOk || quest_done ? clean_twice : clean;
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
            << " faulty runs, " << held << " held every invariant; failed:";
  for (const std::string& m : methods) std::cout << " " << m;
  std::cout << "\n";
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
// A dry run asks about every change (MayChange) and makes none, whatever
// fails.
// A folder on another file system takes copies: /dev/shm, a tmpfs of its
// own on Linux.
const std::string kElsewhere = "/dev/shm/zwseam." + std::to_string(::getpid());

void GameDirectoryKeepingElsewhere() {
  GameDirectory();
  fs::remove_all(kElsewhere);
  fs::create_directory(kElsewhere);
}

TEST(SeamFaults, ZwdailyKeepingOnAnotherFileSystem) {
  // (Under wine, whose drive Z: is /, wine reaches no file in /dev: the
  // copies to another drive letter are in windows_e2e_test.sh.)
  if (fs::exists("Z:/dev") || !fs::is_directory("/dev/shm")) {
    GTEST_SKIP() << "no /dev/shm here (or under wine)";
  }
  FailEveryCall(
      {daily::kProgram, daily::DailyRun, {"--keep-removed", kElsewhere}},
      GameDirectoryKeepingElsewhere);
  fs::remove_all(kElsewhere);
}

// A restore of what a keeping purge kept the night before.
void GameDirectoryAfterAKeepingPurge() {
  GameDirectoryKeepingRemovedPlayers();
  FaultyOs os;
  os.now.day = 14;
  ASSERT_EQ(RunIn(kDailyKeepingRun, os), kExitOk) << os.errors;
}
TEST(SeamFaults, ZwdailyRestore) {
  FailEveryCall(e2e::kRestoreRun, GameDirectoryAfterAKeepingPurge);
}
TEST(SeamFaults, ZwdailyDryRun) {
  FailEveryCall(kDailyDryRun, GameDirectoryKeepingRemovedPlayers);
}

}  // namespace
}  // namespace zw
