// Ordinary mistakes and mishaps that must cost no player and no bulletin:
// two spellings of a name, a clock set back, a limit typed wrong, a
// read-only roster, a full disk on the first night, and replaced files that
// keep their owner, group and mode.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "harness.h"

namespace zw::e2e {
namespace {

namespace fs = std::filesystem;
using testing::MakeReadOnly;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::WriteFile;

// Whether `out` ends with a failure report of `message` in step `line`
// (zwansi names no line, only the step in its address).
bool ReportsIn(const std::string& out, const std::string& message, int line) {
  char address[32];
  std::snprintf(address, sizeof address, " at address %04X:", line & 0xFFFF);
  return out.find("\n" + message + " in line " + std::to_string(line) +
                  " of module ") != std::string::npos ||
         out.find("\n" + message + " in module ZWANSI  " + address) !=
             std::string::npos;
}

TEST(TwoSpellings, AnOpenOfANameTwoFilesAnswerStopsTheRun) {
  struct Case {
    std::string program;
    std::string second;  // a second spelling of a game file
    int line;
    std::string err;
    // Files the run may have changed before the step that opens the name.
    std::set<std::string> changed;
  };
  auto both = [](const std::string& program, const std::string& a,
                 const std::string& b, const std::string& name) {
    return program + ": " + a + " and " + b + ": both answer the name " + name +
           "; remove the one that is not wanted\n";
  };
  for (const Case& c : std::vector<Case>{
           {"zwscore", "1.PLR", 1, both("zwscore", "1.plr", "1.PLR", "1.plr")},
           {"zwscore",
            "SCORE.FIL",
            4,
            both("zwscore", "score.fil", "SCORE.FIL", "score.fil"),
            {"score.new"}},
           {"zwscore",
            "END.FIL",
            6,
            both("zwscore", "end.fil", "END.FIL", "end.fil"),
            {"score.new"}},
           // The quest was taken in with the score file: the next run
           // completes it.
           {"zwscore",
            "Score.txt",
            10,
            both("zwscore", "score.txt", "Score.txt", "score.txt"),
            {"score.fil", "end.fil", "taken.fil", "counted.fil"}},
           {"zwansi", "SCORE.TXT", 1,
            both("zwansi", "score.txt", "SCORE.TXT", "score.txt")},
           {"zwansi", "Score.Ans", 2,
            both("zwansi", "score.ans", "Score.Ans", "score.ans")},
           {"zwdaily", "Daily.fil", 2,
            both("zwdaily", "Daily.fil", "daily.fil", "Daily.fil")},
           {"zwdaily", "USER.MAZ", 8,
            both("zwdaily", "user.maz", "USER.MAZ", "user.maz")},
           {"zwdaily",
            "LIMIT.FIL",
            9,
            both("zwdaily", "limit.fil", "LIMIT.FIL", "limit.fil"),
            {"user.bak"}},
       }) {
    ScopedTempDir dir;
    SetUpGame(GameBulletin());
    std::string original = c.second;
    for (char& ch : original) ch = static_cast<char>(std::tolower(ch));
    WriteFile(c.second, ReadFile(original));
    Snapshot before = TakeSnapshot();
    Outcome o = RunProgram(c.program);
    EXPECT_EQ(o.status, 255) << c.second;
    EXPECT_TRUE(ReportsIn(o.out, "Path/File access error", c.line))
        << c.second << o.out;
    EXPECT_EQ(o.err, c.err) << c.second;
    Snapshot after = TakeSnapshot();
    for (const std::string& name : c.changed) {
      before.erase(name);
      after.erase(name);
    }
    EXPECT_EQ(Differences(before, after), "") << c.second;
  }
}

TEST(TwoSpellings, TheBackupIsSkippedAndTheScratchFileDeleted) {
  {
    ScopedTempDir dir;
    SetUpGame(GameBulletin());
    WriteFile("USER.BAK", "another backup");
    Outcome o = RunProgram("zwdaily");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err,
              "zwdaily: user.bak and USER.BAK: both answer the name user.bak; "
              "remove the one that is not wanted; no new backup was made, the "
              "previous one is kept\n");
    EXPECT_EQ(ReadFile("user.bak"), "previous backup");
    EXPECT_EQ(ReadFile("USER.BAK"), "another backup");
    EXPECT_FALSE(fs::exists("2_1.maz"));  // the purge went on
  }
  for (bool read_only : {false, true}) {
    ScopedTempDir dir;
    SetUpGame(GameBulletin());
    WriteFile("score.new", "left by a run");
    WriteFile("SCORE.NEW", "left by another");
    if (read_only) MakeReadOnly("SCORE.NEW");
    Outcome o = RunProgram("zwscore");
    if (read_only) {
      EXPECT_EQ(o.status, 255);
      EXPECT_TRUE(ReportsIn(o.out, "Path/File access error", 2)) << o.out;
      EXPECT_EQ(o.err,
                "zwscore: SCORE.NEW: " + ReadOnlyWords("SCORE.NEW") + "\n");
      EXPECT_EQ(ReadFile("score.new"), "left by a run");
    } else {
      EXPECT_EQ(o.status, 0) << o.out << o.err;
      EXPECT_FALSE(fs::exists("score.new") || fs::exists("SCORE.NEW"));
      EXPECT_FALSE(fs::exists("end.fil"));
    }
  }
}

TEST(ClockBehind, ARunBeforeTheLastRunsDateStopsBeforeAnyChange) {
  struct Case {
    std::string run_date;  // line 1 of daily.fil
    std::string clock;
    bool stops;
    // The idle limit: a large one removes nobody, so that the days since
    // the last run stop nothing.
    std::string limit = "30";
  };
  const std::string kBehind =
      "; set the clock, or, if the clock is right, the last run was made with "
      "a clock ahead: put today's date in the first line of daily.fil";
  const std::string kAhead =
      "; set the clock, or, if the board was really closed that long, put "
      "today's date in the first line of daily.fil (deleting it would reset "
      "the two numbers the game keeps in it)";
  for (const Case& c : std::vector<Case>{
           {"03-15-2024", "2024-03-14 23:00:00", true},   // a day behind
           {"03-15-2025", "2024-03-15 23:00:00", true},   // a year behind
           {"12/31/2024", "2000-01-01 00:00:00", true},   // a flat battery
           {"03/15/2024", "2024-03-15 05:00:00", false},  // the same day
           {"03-14-2024", "2024-03-15 05:00:00", false},
           {"13-01-2030", "2024-03-15 05:00:00", false},  // no date
           {"01/01/19xx", "2024-03-15 05:00:00", false},
           {"03-15-2030x", "2024-03-15 05:00:00", false},
           // A year after the last run, and no more, is a clock right.
           {"03-15-2023", "2024-03-15 05:00:00", false, "5000"},
           {"02-29-2024", "2025-03-01 05:00:00", true},
           {"03-14-2023", "2024-03-15 05:00:00", true},  // a year ahead
           {"03/14/2014", "2024-03-15 05:00:00", true},
       }) {
    for (bool dry_run : {false, true}) {
      std::string what =
          c.run_date + " at " + c.clock + (dry_run ? " (dry run)" : "");
      ScopedTempDir dir;
      SetUpGame(GameBulletin());
      WriteFile("daily.fil", Lines({c.run_date, " 12 ", " 42 ", " 3 "}));
      WriteFile("limit.fil", c.limit + "\r\n");
      Snapshot before = TakeSnapshot();
      Outcome o = RunProgram("zwdaily",
                             {.clock = c.clock,
                              .args = dry_run ? std::vector<std::string>{"-n"}
                                              : std::vector<std::string>{}});
      if (!c.stops) {
        EXPECT_EQ(o.status, 0) << what << o.out << o.err;
        continue;
      }
      std::string today = c.clock.substr(5, 2) + "-" + c.clock.substr(8, 2) +
                          "-" + c.clock.substr(0, 4);
      bool behind = c.clock.substr(0, 4) < c.run_date.substr(6, 4) ||
                    c.clock.substr(0, 4) == c.run_date.substr(6, 4);
      EXPECT_EQ(o.status, 255) << what;
      EXPECT_TRUE(ReportsIn(o.out, "Illegal function call", 2))
          << what << o.out;
      EXPECT_EQ(o.err,
                "zwdaily: daily.fil: the clock says " + today +
                    (behind ? ", before the last run on " + c.run_date + kBehind
                            : ", more than a year after the last run on " +
                                  c.run_date + kAhead) +
                    "\n")
          << what;
      EXPECT_EQ(Differences(before, TakeSnapshot()), "") << what;
    }
  }
  // On a first night the new daily file's date stops only a clock before
  // 1980.
  for (const char* clock : {"1980-01-01 05:00:00", "1979-12-31 05:00:00"}) {
    ScopedTempDir dir;
    WriteFile("limit.fil", "30\r\n");
    Outcome o = RunProgram("zwdaily", {.clock = clock});
    EXPECT_EQ(o.status, clock[3] == '0' ? 0 : 255) << clock << o.err;
  }
}

// Without a last run to date the clock (no daily file, a new one's date, no
// date), the roster does: a player last on after today, by more than the
// limit, stops the run before anyone is removed, as a clock set back would
// have every player removed.
TEST(ClockBehind, WithoutALastRunTheRosterDatesTheClock) {
  struct Case {
    const char* what;
    std::function<void()> daily;
    std::string clock;
    bool stops;
  };
  for (
      const Case& c : std::vector<Case>{
          {"no daily file", [] { fs::remove("daily.fil"); },
           "2023-03-15 05:00:00", true},
          {"a new daily file's date",
           [] {
             WriteFile("daily.fil", Lines({"01/01/1980", " 7 ", " 7 ", " 7 "}));
           },
           "2023-03-15 05:00:00", true},
          {"no date",
           [] {
             WriteFile("daily.fil", Lines({"yesterday", " 7 ", " 7 ", " 7 "}));
           },
           "2023-03-15 05:00:00", true},
          // With the clock right, the same directory purges as ever.
          {"no daily file, the clock right", [] { fs::remove("daily.fil"); },
           "2024-03-15 05:00:00", false},
      }) {
    for (bool dry_run : {false, true}) {
      std::string what = std::string(c.what) + (dry_run ? " (dry run)" : "");
      ScopedTempDir dir;
      SetUpGame(GameBulletin());
      c.daily();
      Snapshot before = TakeSnapshot();
      std::vector<std::string> args;
      if (dry_run) args.push_back("-n");
      Outcome o = RunProgram("zwdaily", {.clock = c.clock, .args = args});
      if (!c.stops) {
        EXPECT_EQ(o.status, 0) << what << o.err;
        continue;
      }
      EXPECT_EQ(o.status, 255) << what;
      EXPECT_TRUE(ReportsIn(o.out, "Illegal function call", 10))
          << what << o.out;
      EXPECT_EQ(o.out.find("Removed:"), std::string::npos) << what;
      std::string made =
          dry_run ? "a run makes a new one: " : "this run made a new one: ";
      EXPECT_EQ(
          o.err,
          (std::string(c.what) == "no daily file"
               ? "zwdaily: daily.fil: there was none, and " + made +
                     "the game's two numbers in it start again at 7, "
                     "and tonight's clock checks have no last run to "
                     "compare with\n"
               : "") +
              "zwdaily: user.maz: slot 1 was last on 03-10-2024, after "
              "today's date 03-15-2023; set the clock, or, if the clock is "
              "right, correct or vacate that slot's record\n")
          << what;
      // Only what the steps before the purge make: the new daily file and
      // roster backup.
      Snapshot after = TakeSnapshot();
      for (Snapshot* s : {&before, &after}) {
        s->erase("daily.fil");
        s->erase("user.bak");
      }
      EXPECT_EQ(Differences(before, after), "") << what;
    }
  }
}

// A clock months ahead, or nights the job did not run, would remove every
// player the limit reaches: with a limit of a day or more, a purge that
// would remove anyone stops before the first removal line when the days
// since the last run are more than the limit, or, with no last run to go
// by, when every player would be removed. Nothing is removed, no record
// or daily file written; the dry run stops alike.
TEST(ClockAhead, AGapLongerThanTheLimitStopsThePurge) {
  struct Case {
    const char* what;
    std::string daily;  // line 1 of daily.fil; empty: no daily.fil
    std::string roster_of_slot_1;
    std::string clock;
    std::string limit;
    std::string error;  // empty: the run goes on
  };
  const std::string kAhead =
      "zwdaily: daily.fil: the last run was on 03-14-2024 and today is "
      "09-10-2024: 180 days, more than the idle limit of 30 days; nobody was "
      "removed: set the clock, or, if the job really did not run that long "
      "and those players should go, put today's date in the first line of "
      "daily.fil\n";
  const std::string kEveryone =
      "zwdaily: user.maz: no last run is known and every player would be "
      "removed: the last player was on 03-10-2024 and today is 03-15-2025: "
      "370 days, more than the idle limit of 30 days; nobody was removed: "
      "set the clock, or, if the clock is right and those players should go, "
      "run once with a larger limit in limit.fil\n";
  for (const Case& c : std::vector<Case>{
           {"a clock 180 days ahead", "03-14-2024", "", "2024-09-10 05:00:00",
            "30", kAhead},
           {"a gap the limit covers", "03-14-2024", "", "2024-04-10 05:00:00",
            "30", ""},
           {"a limit below a day", "03-14-2024", "", "2024-09-10 05:00:00", "0",
            ""},
           {"no daily file, a year ahead", "", "", "2025-03-15 05:00:00", "30",
            kEveryone},
           {"a new daily file's date, a year ahead", "01/01/1980", "",
            "2025-03-15 05:00:00", "30", kEveryone},
           {"no last run, one player stays", "", Record("Aldric", "03-14-2025"),
            "2025-03-15 05:00:00", "30", ""},
       }) {
    for (bool dry_run : {false, true}) {
      std::string what = std::string(c.what) + (dry_run ? " (dry run)" : "");
      ScopedTempDir dir;
      SetUpGame(GameBulletin());
      if (c.daily.empty()) {
        fs::remove("daily.fil");
      } else {
        WriteFile("daily.fil", Lines({c.daily, " 12 ", " 42 ", " 3 "}));
      }
      if (!c.roster_of_slot_1.empty()) {
        WriteFile("user.maz",
                  ReadFile("user.maz").replace(0, 30, c.roster_of_slot_1));
      }
      WriteFile("limit.fil", c.limit + "\r\n");
      Snapshot before = TakeSnapshot();
      std::vector<std::string> args;
      if (dry_run) args.push_back("-n");
      Outcome o = RunProgram("zwdaily", {.clock = c.clock, .args = args});
      if (c.error.empty()) {
        EXPECT_EQ(o.status, 0) << what << o.out << o.err;
        continue;
      }
      EXPECT_EQ(o.status, 255) << what;
      EXPECT_TRUE(ReportsIn(o.out, "Illegal function call", 10))
          << what << o.out;
      EXPECT_EQ(o.out.find("Removed:"), std::string::npos) << what;
      // (After the line that says a new daily file was made, where there
      // was none.)
      EXPECT_TRUE(o.err.ends_with(c.error)) << what << o.err;
      // Only what the steps before the purge make: a new daily file where
      // there was none, and the roster backup.
      Snapshot after = TakeSnapshot();
      for (Snapshot* s : {&before, &after}) {
        if (c.daily.empty()) s->erase("daily.fil");
        s->erase("user.bak");
      }
      EXPECT_EQ(Differences(before, after), "") << what;
    }
  }
}

TEST(ReadOnlyRoster, StopsThePurgeBeforeAnyPlayerFileGoes) {
  ScopedTempDir dir;
  SetUpGame(GameBulletin());
  WriteFile("limit.fil", "0\r\n");  // Aldric and Brynn are both idle
  MakeReadOnly("user.maz");
  Snapshot before = TakeSnapshot();
  Outcome o = RunProgram("zwdaily");
  EXPECT_EQ(o.status, 255);
  EXPECT_TRUE(ReportsIn(o.out, "Path/File access error", 10)) << o.out;
  EXPECT_EQ(o.err, "zwdaily: user.maz: " + ReadOnlyWords("user.maz") + "\n");
  // The backup of line 8 is made as usual; nothing else changed.
  EXPECT_EQ(ReadFile("user.bak"), before.at("user.maz"));
  Snapshot after = TakeSnapshot();
  before.erase("user.bak");
  after.erase("user.bak");
  EXPECT_EQ(Differences(before, after), "");
}

// Runs `program` in a game directory on a file system of `bytes`: the files
// of ./game are copied onto it, and what the run leaves is copied back to
// ./after.
Outcome RunOnASmallDisk(const std::string& program, int bytes) {
  const std::string script =
      "mkdir disk after && mount -t tmpfs -o size=" + std::to_string(bytes) +
      " tmpfs disk && cp -a game/. disk/ && cd disk && \"$@\"; status=$?; "
      "cd .. && cp -a disk/. after/; exit $status";
  return RunProgram(
      program, {.wrapper = {"unshare", "-m", "--", "sh", "-c", script, "sh"}});
}

TEST(CreatedFiles, AFirstNightOnAFullDiskLeavesWholeFilesOrNone) {
  if (std::string why = WhyNoMounts(); !why.empty()) GTEST_SKIP() << why;
  // One page holds limit.fil: daily.fil cannot be made at all. Two pages:
  // daily.fil is made, the roster cannot be.
  struct Case {
    int bytes;
    int line;
    std::optional<std::string> daily;
  };
  for (const Case& c : std::vector<Case>{
           {4096, 1, std::nullopt},
           {8192, 7, Lines({"01/01/1980", " 7 ", " 7 ", " 7 "})},
       }) {
    ScopedTempDir dir;
    fs::create_directory("game");
    WriteFile("game/limit.fil", "30\r\n");
    Outcome o = RunOnASmallDisk("zwdaily", c.bytes);
    EXPECT_EQ(o.status, 255) << c.bytes << o.out << o.err;
    EXPECT_NE(o.out.find("Disk full in line " + std::to_string(c.line) + " "),
              std::string::npos)
        << c.bytes << o.out;
    if (c.daily) {
      EXPECT_EQ(ReadFile("after/daily.fil"), *c.daily) << c.bytes;
    } else {
      EXPECT_FALSE(fs::exists("after/daily.fil")) << c.bytes;
    }
    EXPECT_FALSE(fs::exists("after/user.maz")) << c.bytes;
    for (const auto& e : fs::directory_iterator("after")) {
      EXPECT_FALSE(e.path().filename().string().starts_with(".zw-"));
    }
  }
}

// A full disk names the game file being written, and what is kept of the
// old one, never a temporary file.
TEST(CreatedFiles, AFullDiskNamesTheFileAndWhatIsKept) {
  if (std::string why = WhyNoMounts(); !why.empty()) GTEST_SKIP() << why;
  ScopedTempDir dir;
  fs::create_directory("game");
  WriteFile("game/score.txt", GameBulletin());
  WriteFile("game/score.ans", "old colour bulletin\r\n");
  Outcome o = RunOnASmallDisk("zwansi", 8192);
  EXPECT_EQ(o.status, 255) << o.out;
  EXPECT_EQ(o.err, "zwansi: score.ans: " + std::string(std::strerror(ENOSPC)) +
                       "; the old score.ans is kept\n");
  EXPECT_EQ(ReadFile("after/score.ans"), "old colour bulletin\r\n");
}

struct Ownership {
  uid_t owner;
  gid_t group;
  mode_t mode;
  bool operator==(const Ownership&) const = default;
};

Ownership OwnershipOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {0, 0, 0};
  return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

std::ostream& operator<<(std::ostream& out, const Ownership& o) {
  return out << o.owner << ":" << o.group << " " << std::oct << o.mode
             << std::dec;
}

TEST(CreatedFiles, AReplacedFileKeepsItsModeAndGroup) {
  struct Replaced {
    std::string program;
    std::string file;
    int line;  // where a group it may not keep stops the run
  };
  const mode_t umask_mode = [] {
    mode_t m = ::umask(022);
    ::umask(m);
    return 0666 & ~m;
  }();
  struct Case {
    std::string what;
    bool as_other_user;
    Ownership before;
    std::optional<Ownership> after;  // none: the run stops
  };
  const std::vector<Case> cases = {
      {"root keeps owner, group and mode",
       false,
       {kOtherUser, kOtherUsersSecondGroup, 0640},
       Ownership{kOtherUser, kOtherUsersSecondGroup, 0640}},
      {"the owner keeps group and mode",
       true,
       {kOtherUser, kOtherUsersSecondGroup, 0640},
       Ownership{kOtherUser, kOtherUsersSecondGroup, 0640}},
      {"another's file gets the umask's mode",
       true,
       {0, 0, 0664},
       Ownership{kOtherUser, kOtherGroup, umask_mode}},
      {"a group the user is not in stops the run",
       true,
       {kOtherUser, 0, 0640},
       std::nullopt},
  };
  for (const Replaced& r : std::vector<Replaced>{
           {"zwdaily", "daily.fil", 11},
           // score.new takes score.fil's access when it is complete.
           {"zwscore", "score.fil", 8},
           {"zwscore", "score.txt", 15},
           {"zwansi", "score.ans", 10},
       }) {
    for (const Case& c : cases) {
      std::string what = r.file + ": " + c.what;
      ScopedTempDir dir;
      SetUpGame(GameBulletin());
      if (r.program == "zwscore") WriteFile("score.txt", "old bulletin\r\n");
      for (const auto& e : fs::directory_iterator(".")) {
        ASSERT_EQ(::chown(e.path().c_str(), kOtherUser, kOtherGroup), 0);
      }
      ASSERT_EQ(::chown(".", kOtherUser, kOtherGroup), 0);
      ASSERT_EQ(::chown(r.file.c_str(), c.before.owner, c.before.group), 0);
      ASSERT_EQ(::chmod(r.file.c_str(), c.before.mode), 0);
      std::string old_bytes = ReadFile(r.file);
      Outcome o = RunProgram(r.program, {.as_other_user = c.as_other_user});
      if (c.after) {
        EXPECT_EQ(o.status, 0) << what << o.out << o.err;
        EXPECT_EQ(OwnershipOf(r.file), *c.after) << what;
        EXPECT_NE(ReadFile(r.file), old_bytes) << what;
        continue;
      }
      EXPECT_EQ(o.status, 255) << what;
      EXPECT_TRUE(ReportsIn(o.out, "Path/File access error", r.line))
          << what << o.out;
      EXPECT_EQ(o.err, r.program + ": " + r.file +
                           ": its group root cannot be kept: the user running "
                           "the program is not in it\n")
          << what;
      EXPECT_EQ(ReadFile(r.file), old_bytes) << what;
      EXPECT_EQ(OwnershipOf(r.file), c.before) << what;
      for (const auto& e : fs::directory_iterator(".")) {
        EXPECT_FALSE(e.path().filename().string().starts_with(".zw-")) << what;
      }
    }
  }
}

}  // namespace
}  // namespace zw::e2e

namespace zw::e2e {
namespace {

// A scheduler's line without its cd: a run in a directory that holds no
// game file makes nothing there, fails as it fails today, and says where
// it should have run. The dry run too.
TEST(WrongPlace, ARunWhereNoGameFileIsMakesNothingAndSaysSo) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string file;  // the one it misses
    int line;
  };
  const std::string kWords =
      std::string(", which holds no game file: run it in the game ") +
      (WindowsPrograms() ? "folder" : "directory") + "\n";
  for (const Case& c : std::vector<Case>{
           {"zwdaily", {}, "limit.fil", 9},
           {"zwdaily", {"--dry-run"}, "limit.fil", 9},
           {"zwscore", {}, "score.fil", 4},
           {"zwansi", {}, "score.txt", 1},
       }) {
    std::string what = c.program + (c.args.empty() ? "" : " " + c.args[0]);
    ScopedTempDir dir;
    WriteFile("notes.txt", "the operator's");
    Outcome o = RunProgram(c.program, {.args = c.args});
    EXPECT_EQ(o.status, 255) << what;
    EXPECT_TRUE(ReportsIn(o.out, "File not found", c.line)) << what << o.out;
    EXPECT_TRUE(o.err.starts_with(c.program + ": " + c.file + ": ") &&
                o.err.ends_with(kWords))
        << what << o.err;
    EXPECT_EQ(Differences({{"notes.txt", "the operator's"}}, TakeSnapshot()),
              "")
        << what;
  }
}

// Each message of a file the operator must set right says how, and the
// command it gives does it: run as given, the next run goes through. The
// dry run says the same.
TEST(Advice, TheCommandAMessageGivesSetsTheFileRight) {
  struct Case {
    const char* what;
    std::string program;
    std::function<void()> arrange;
    std::string message;
    int line;
    std::string err;  // after "<program>: <file>: "
    std::string file;
  };
  const std::string kLfAlone =
      "the file ends before all the values the run reads; its lines end "
      "with LF alone, and must end with CR LF: ";
  auto crlf = [](const std::string& file) {
    return WindowsPrograms()
               ? "cmd's echo writes such lines (>" + file +
                     " echo the first line, then >>" + file +
                     " echo each further one)"
               : "sed -i 's/\\r*$/\\r/' " + file + " makes them so";
  };
  const std::vector<Case> cases = {
      {"a read-only daily file", "zwdaily", [] { MakeReadOnly("daily.fil"); },
       "Path/File access error", 11, ReadOnlyWords("daily.fil"), "daily.fil"},
      {"a daily file of LF lines", "zwdaily",
       [] { WriteFile("daily.fil", "03-14-2024\n 12 \n 42 \n 3 \n"); },
       "Input past end of file", 2, kLfAlone + crlf("daily.fil"), "daily.fil"},
      {"a quest-end file of LF lines", "zwscore",
       [] { WriteFile("end.fil", "Aldric\n3\n9\n21\nx\nY\na\nb\n"); },
       "Input past end of file", 6, kLfAlone + crlf("end.fil"), "end.fil"},
  };
  for (const Case& c : cases) {
    for (bool dry_run : {false, true}) {
      if (dry_run && c.program != "zwdaily") continue;
      std::string what = std::string(c.what) + (dry_run ? " (dry run)" : "");
      ScopedTempDir dir;
      SetUpGame(GameBulletin());
      c.arrange();
      Snapshot before = TakeSnapshot();
      std::vector<std::string> args;
      if (dry_run) args.push_back("-n");
      Outcome o = RunProgram(c.program, {.args = args});
      EXPECT_EQ(o.status, 255) << what;
      EXPECT_TRUE(ReportsIn(o.out, c.message, c.line)) << what << o.out;
      EXPECT_EQ(o.err, c.program + ": " + c.file + ": " + c.err + "\n") << what;
      if (dry_run) {
        EXPECT_EQ(Differences(before, TakeSnapshot()), "") << what;
        continue;
      }
      // The command as the line gives it (cmd's echo is shown, not run).
      if (WindowsPrograms()) continue;
      std::string command = c.err.substr(c.err.rfind(": ") + 2);
      command = command.substr(0, command.rfind(" make"));
      ASSERT_EQ(std::system(command.c_str()), 0) << what << command;
      Outcome again = RunProgram(c.program);
      EXPECT_EQ(again.status, 0) << what << again.err;
    }
  }
}

// The programs' own read-only rule for the game directory (its owner write
// bit clear; Windows never counts a folder read-only): the message names
// the directory, and the command it gives makes it writable.
TEST(Advice, AReadOnlyGameDirectoryIsNamedItself) {
  if (WindowsPrograms()) GTEST_SKIP() << "Windows has no read-only folder";
  struct Case {
    std::string program;
    std::vector<std::string> args;
    int line;
    bool backup_warned;
  };
  for (const Case& c : std::vector<Case>{
           {"zwscore", {}, 2, false},
           {"zwdaily", {}, 10, true},
           {"zwdaily", {"-n"}, 10, true},
       }) {
    std::string what = c.program + (c.args.empty() ? "" : " -n");
    ScopedTempDir dir;
    SetUpGame(GameBulletin());
    MakeReadOnly(".");
    Snapshot before = TakeSnapshot();
    Outcome o = RunProgram(c.program, {.args = c.args});
    const std::string here = fs::current_path().string();
    const std::string words = c.program + ": " + here +
                              ": the game directory is read-only; chmod u+w " +
                              here + " makes it writable";
    EXPECT_EQ(o.status, 255) << what;
    EXPECT_TRUE(ReportsIn(o.out, "Path/File access error", c.line))
        << what << o.out;
    EXPECT_EQ(
        o.err,
        (c.backup_warned ? words + "; no new backup was made, the previous one "
                                   "is kept\n"
                         : "") +
            words + "\n")
        << what;
    EXPECT_EQ(Differences(before, TakeSnapshot()), "") << what;
    ASSERT_EQ(std::system(("chmod u+w " + here).c_str()), 0);
    EXPECT_EQ(RunProgram(c.program).status, 0) << what;
  }
}

// A run as root in a game directory of another user warns of the files it
// made that are root's, with the command that gives them back; run as
// given, the owner's own runs go on.
TEST(Advice, ARunAsRootNamesTheFilesItMadeAndHowToGiveThemBack) {
  if (WindowsPrograms() || ::geteuid() != 0) {
    GTEST_SKIP() << "only a run as root on Linux makes files of root's";
  }
  ScopedTempDir dir;
  SetUpGame(GameBulletin());
  for (const auto& e : fs::directory_iterator(".")) {
    ASSERT_EQ(::chown(e.path().c_str(), kOtherUser, kOtherGroup), 0);
  }
  ASSERT_EQ(::chown(".", kOtherUser, kOtherGroup), 0);
  struct passwd* other = ::getpwuid(kOtherUser);
  struct group* group = ::getgrgid(kOtherGroup);
  ASSERT_TRUE(other != nullptr && group != nullptr);
  const std::string here = fs::current_path().string();
  // daily.fil and the roster keep their owner; the backup is the run's own.
  Outcome o = RunProgram("zwdaily");
  EXPECT_EQ(o.status, 0) << o.err;
  std::string give_back = "chown " + std::string(other->pw_name) + ":" +
                          group->gr_name + " " + here + "/user.bak";
  EXPECT_EQ(o.err, "zwdaily: this run is root's, in a game directory of " +
                       std::string(other->pw_name) +
                       ": the files it made are root's, which the runs of " +
                       other->pw_name + " may not replace (user.bak); give " +
                       "them back, as root: " + give_back + "\n");
  ASSERT_EQ(std::system(give_back.c_str()), 0);
  struct stat st;
  ASSERT_EQ(::stat("user.bak", &st), 0);
  EXPECT_EQ(st.st_uid, kOtherUser);
  // A run as the owner says nothing of it.
  Outcome owner = RunProgram("zwdaily", {.as_other_user = true});
  EXPECT_EQ(owner.status, 0) << owner.err;
  EXPECT_EQ(owner.err, "");
}

}  // namespace
}  // namespace zw::e2e
