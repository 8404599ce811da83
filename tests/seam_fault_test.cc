// Every call a run makes through the platform seam fails in turn, in
// process, on every platform (strace sees no Win32 call). After each fault
// the game directory must hold only states a run can leave behind, and a run
// without the fault must then give the files of a run that never failed.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "ansi_run.h"
#include "daily_run.h"
#include "game_files.h"
#include "program.h"
#include "score_run.h"
#include "testing.h"

namespace zw {
namespace {

namespace fs = std::filesystem;
using e2e::Lines;
using e2e::PlayerFile;
using e2e::Record;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::WriteFile;

// The real system with a fixed clock and a recorded console, whose
// `fail_at`-th file call fails with `error`.
class FaultyOs : public testing::FakeOs {
 public:
  FaultyOs() { now = {2024, 3, 15, 21, 7, 45, 0}; }

  int OpenEntry(const std::string& p, Access a, bool c, Entry* e,
                int* h) override {
    *h = -1;
    return Fault() ? -error : FakeOs::OpenEntry(p, a, c, e, h);
  }
  int CreateTemporary(const std::string& d, std::string* p) override {
    return Fault() ? -error : FakeOs::CreateTemporary(d, p);
  }
  int ShareAsNewFile(int h) override {
    return Fault() ? -error : FakeOs::ShareAsNewFile(h);
  }
  long Read(int fd, char* b, size_t n) override {
    return Fault() ? -error : FakeOs::Read(fd, b, n);
  }
  long Write(int fd, const char* b, size_t n) override {
    return Fault() ? -WriteError() : FakeOs::Write(fd, b, n);
  }
  int Seek(int fd, int64_t o) override {
    return Fault() ? -error : FakeOs::Seek(fd, o);
  }
  int TruncateToZero(int fd) override {
    return Fault() ? -WriteError() : FakeOs::TruncateToZero(fd);
  }
  int Sync(int fd) override {
    return Fault() ? -WriteError() : FakeOs::Sync(fd);
  }
  int Close(int fd) override {
    int rc = FakeOs::Close(fd);  // the handle is gone either way
    return Fault() ? -error : rc;
  }
  int ListDirectory(const std::string& d,
                    std::vector<std::string>* n) override {
    return Fault() ? -error : FakeOs::ListDirectory(d, n);
  }
  int Remove(const std::string& p) override {
    if (!Fault()) return FakeOs::Remove(p);
    failed_remove = true;
    return -error;
  }
  int Rename(const std::string& f, const std::string& t) override {
    return Fault() ? -error : FakeOs::Rename(f, t);
  }
  int SyncDirectory(const std::string& d) override {
    return Fault() ? -WriteError() : FakeOs::SyncDirectory(d);
  }
  // The lock of a run in this process is not taken: runs follow each other.
  int LockDirectory() override {
    return Fault() ? -error : FakeOs::LockDirectory();
  }

  int calls = 0;
  int fail_at = 0;
  int error = EIO;
  bool disk_full = false;  // writes fail with ENOSPC instead
  bool failed_remove = false;

 private:
  bool Fault() { return ++calls == fail_at; }
  int WriteError() const { return disk_full ? ENOSPC : error; }
};

using Snapshot = std::map<std::string, std::string>;

Snapshot Take() {
  Snapshot s;
  for (const auto& e : fs::directory_iterator("."))
    s[e.path().filename().string()] = ReadFile(e.path());
  return s;
}

std::string Differences(const Snapshot& want, const Snapshot& got) {
  std::ostringstream out;
  for (const auto& [name, bytes] : want) {
    if (!got.count(name)) {
      out << " missing:" << name;
    } else if (got.at(name) != bytes) {
      out << " differs:" << name;
    }
  }
  for (const auto& [name, bytes] : got) {
    if (!want.count(name)) out << " extra:" << name;
  }
  return out.str();
}

struct Program {
  const zw::Program& program;
  void (*run)(Run&);
};

int RunIn(const Program& p, FaultyOs& os) {
  std::string name = p.program.name;
  char* argv[] = {name.data(), nullptr};
  return Main(p.program, 1, argv, os, p.run);
}

// The first score file, as data/ ships it (which a program under an
// emulator cannot reach by its path).
std::string FirstScoreFile() {
  std::vector<std::string> lines;
  for (int i = 0; i < 11; ++i)
    lines.insert(lines.end(), {"None", " 0 ", " 0 ", " 0 "});
  lines.insert(lines.end(), {"None", " 0 ", " 0 ", " 1E+30 "});
  return Lines(lines);
}

int RunIn(const Program& p, FaultyOs& os);

void SetUpGame();

// A bulletin as zwscore writes it of the game directory below.
const std::string& Bulletin() {
  static const std::string bulletin = [] {
    ScopedTempDir dir;
    SetUpGame();
    FaultyOs os;
    RunIn({score::kProgram, score::BuildRun}, os);
    return ReadFile("score.txt");
  }();
  return bulletin;
}

// A game directory that every program runs through.
void SetUpGame() {
  WriteFile("1.plr", PlayerFile("Aldric", 7, 15230, 41));
  WriteFile("2.plr", PlayerFile("Brynn", 5, 9875, 30));
  WriteFile("2_1.maz", "maze");
  WriteFile("2_2.maz", "maze");
  WriteFile("score.fil", FirstScoreFile());
  WriteFile("end.fil", Lines({"Aldric", "3", "9", "21", "x", "Y", "a", "b"}));
  WriteFile("score.txt", "old bulletin\r\n");  // replaced for zwansi
  WriteFile("score.ans", "old colour bulletin\r\n");
  WriteFile("daily.fil", Lines({"03-14-2024", " 12 ", " 42 ", " 3 "}));
  WriteFile("limit.fil", "30\r\n");
  std::string roster =
      Record("Aldric", "03-10-2024") + Record("Brynn", "01-01-2020");
  for (int slot = 3; slot <= 50; ++slot) roster += Record("None", "01-01-2024");
  WriteFile("user.maz", roster);
  WriteFile("user.bak", "previous backup");
}

// Whether `after` holds, file by file, the state before or after a clean
// run (the roster record by record), and no temporary file is left but
// one that a failed removal of it left.
std::string Check(const Snapshot& before, const Snapshot& clean,
                  const Snapshot& after, bool may_leave_temporary) {
  std::string problems;
  for (const auto& [name, bytes] : after) {
    bool old = before.count(name) && before.at(name) == bytes;
    bool made = clean.count(name) && clean.at(name) == bytes;
    if (name == "user.maz") {
      for (size_t r = 0; r < bytes.size(); r += 30) {
        std::string rec = bytes.substr(r, 30);
        if (rec != before.at(name).substr(r, 30) &&
            rec != clean.at(name).substr(r, 30)) {
          problems += " record " + std::to_string(r / 30 + 1);
        }
      }
    } else if (name.starts_with(".zw-")) {
      if (!may_leave_temporary) problems += " left " + name;
    } else if (name == "score.new" || name == "score.txt" ||
               name == "score.ans") {
      // Written in place or left for the next run.
    } else if (!old && !made) {
      problems += " neither old nor new: " + name;
    }
  }
  for (const auto& [name, bytes] : before) {
    if (!after.count(name) && clean.count(name)) problems += " lost " + name;
  }
  return problems;
}

void FailEveryCall(const Program& p) {
  Snapshot start, clean;
  int calls = 0;
  {
    ScopedTempDir dir;
    SetUpGame();
    if (&p.program == &ansi::kProgram) WriteFile("score.txt", Bulletin());
    start = Take();
    FaultyOs os;
    ASSERT_EQ(RunIn(p, os), kExitOk) << os.console << os.errors;
    calls = os.calls;
    clean = Take();
  }
  int held = 0, runs = 0;
  for (int at = 1; at <= calls; ++at) {
    for (bool disk_full : {false, true}) {
      ++runs;
      ScopedTempDir dir;
      SetUpGame();
      if (&p.program == &ansi::kProgram) WriteFile("score.txt", Bulletin());
      FaultyOs os;
      os.fail_at = at;
      os.disk_full = disk_full;
      int status = RunIn(p, os);
      Snapshot after = Take();
      std::string problems;
      if (status != kExitOk && status != kExitFailure) {
        problems += " status " + std::to_string(status);
      }
      if (status == kExitFailure && os.errors.empty()) {
        problems += " no line on standard error";
      }
      problems += Check(start, clean, after, os.failed_remove);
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
      Snapshot final_state = Take();
      // A daily run that put its daily file in place made its draw; a run
      // after it draws again, and a backup may be missing its old copy.
      for (const char* name : {"daily.fil", "user.bak"}) {
        final_state.erase(name);
      }
      Snapshot expected = clean;
      expected.erase("daily.fil");
      expected.erase("user.bak");
      if (final_state != expected) {
        problems += " after rerun:" + Differences(expected, final_state);
      }
      if (problems.empty()) {
        ++held;
      } else {
        ADD_FAILURE() << p.program.name << " call " << at
                      << (disk_full ? " (disk full)" : " (I/O error)") << ":"
                      << problems << "\n"
                      << os.console << os.errors;
      }
    }
  }
  std::cout << p.program.name << ": " << calls << " seam calls, " << runs
            << " faulty runs, " << held << " held every invariant\n";
}

TEST(SeamFaults, Zwscore) { FailEveryCall({score::kProgram, score::BuildRun}); }
TEST(SeamFaults, Zwansi) {
  FailEveryCall({ansi::kProgram, ansi::ConversionRun});
}
TEST(SeamFaults, Zwdaily) { FailEveryCall({daily::kProgram, daily::DailyRun}); }

}  // namespace
}  // namespace zw
