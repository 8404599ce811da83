// Every file-system call of a representative run of each program is made to
// fail in turn (EIO, and ENOSPC for writes), and separately the program is
// killed at that call. After each fault the game directory must hold only
// states a run can leave behind, and a run without the fault must then give
// the files of a run that never failed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "harness.h"

namespace zw::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::WriteFile;

// The calls that touch the file system.
const std::set<std::string> kFileCalls = {
    "open",       "openat",     "read",     "write",     "close",  "fsync",
    "fdatasync",  "rename",     "renameat", "renameat2", "unlink", "unlinkat",
    "getdents64", "newfstatat", "stat",     "lstat",     "fstat",  "statx",
    "ftruncate",  "lseek",      "pread64",  "pwrite64",  "flock",  "readlinkat",
    "linkat",     "utimensat",  "mkdirat"};
const std::set<std::string> kPathCalls = {
    "open",   "openat",   "rename",     "renameat", "renameat2",
    "unlink", "unlinkat", "newfstatat", "stat",     "lstat",
    "statx",  "linkat",   "mkdirat"};
const std::set<std::string> kWriteCalls = {"write", "pwrite64", "ftruncate",
                                           "fsync"};

std::string TraceSet() {
  std::string set;
  for (const std::string& c : kFileCalls) set += (set.empty() ? "" : ",") + c;
  return set;
}

struct FaultPoint {
  std::string call;
  int occurrence;  // counted among all calls of that name, from 1
};

// The calls of a traced run that concern the game directory: a relative
// path, or a handle opened on one.
std::vector<FaultPoint> GameDirectoryCalls(const std::string& log) {
  static const std::regex line_re(R"(^(\w+)\((.*)\)\s+= (-?\d+))");
  static const std::regex path_re(R"re("([^"]*)")re");
  std::map<std::string, int> counts;
  std::map<int, bool> fd_in_game;
  std::vector<FaultPoint> points;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, line_re)) continue;
    std::string call = m[1], args = m[2];
    long result = std::stol(m[3]);
    if (!kFileCalls.count(call)) continue;
    int n = ++counts[call];
    std::smatch p;
    bool has_path =
        kPathCalls.count(call) && std::regex_search(args, p, path_re);
    std::string path = has_path ? p[1].str() : "";
    int fd = args.starts_with("AT_FDCWD") ? -1 : std::atoi(args.c_str());
    bool in_game;
    if (has_path && !path.empty()) {
      in_game = path[0] != '/';
    } else {
      in_game = fd > 2 && fd_in_game[fd];
    }
    if ((call == "openat" || call == "open") && result >= 0) {
      fd_in_game[static_cast<int>(result)] = in_game;
    }
    if (call == "close") fd_in_game.erase(fd);
    if (in_game) points.push_back({call, n});
  }
  return points;
}

const std::string kFaketime = ZW_FAKETIME_LIB;

std::vector<std::string> Strace(const std::string& inject,
                                const std::string& log) {
  std::vector<std::string> w = {"strace", "-qq", "-o",
                                log,      "-e",  "trace=" + TraceSet()};
  if (!inject.empty()) w.insert(w.end(), {"-e", "inject=" + inject});
  return w;
}

const std::regex kReport(
    R"(\n[A-Za-z/ -]+ in (line \d+ of )?module ZW[A-Z ]{6} at address [0-9A-F]{4}:[0-9A-F]{4}\n$)");

// What a scenario checks of the directory after a faulty run.
using Check =
    std::function<std::string(const Snapshot& before, const Snapshot& after,
                              const Snapshot& clean, int status)>;

struct Scenario {
  std::string program;
  std::vector<std::string> args;
  std::function<void()> setup;
  Check check;
  // The files a run that follows a faulty one must give, given what the
  // faulty run left, a clean run, and a clean run made twice.
  // The files a run that follows a failed one must give, given what the
  // failed run left, a clean run and a clean run made twice; a clean run
  // when not set.
  std::function<const Snapshot&(const Snapshot& after, const Snapshot& clean,
                                const Snapshot& clean_twice)>
      expected_after_rerun;
  std::set<std::string> ignored_after_rerun;
  // Files a run that completed with a warning on standard error may have
  // left as they were (a backup that could not be made).
  std::set<std::string> kept_when_warned;
};

struct Figures {
  int points = 0;
  int runs = 0;
  int held = 0;
};

// The files a clean run of `sc` makes of the directory `start` (a folder
// in it is made empty).
Snapshot CleanRun(const Scenario& sc, const Snapshot& start) {
  ScopedTempDir dir;
  // A game directory beside the folder that keeps its removed players.
  if (std::find(sc.args.begin(), sc.args.end(), "../kept") != sc.args.end()) {
    EnterGameBesideKept();
  }
  for (const auto& [name, bytes] : start) {
    if (bytes == "special") {
      fs::create_directory(name);
    } else {
      WriteFile(name, bytes);
    }
  }
  EXPECT_EQ(RunProgram(sc.program, {.args = sc.args}).status, 0);
  return TakeSnapshot();
}

Figures RunScenario(const Scenario& sc, std::vector<std::string>* problems) {
  Figures f;
  std::vector<FaultPoint> points;
  Snapshot clean, clean_twice;
  {
    ScopedTempDir dir;
    sc.setup();
    clean = CleanRun(sc, TakeSnapshot());
    clean_twice = CleanRun(sc, clean);
    std::string log = (dir.path() / "trace.log").string();
    Outcome o =
        RunProgram(sc.program, {.args = sc.args, .wrapper = Strace("", log)});
    std::string trace = ReadFile(log);
    fs::remove(log);
    EXPECT_EQ(o.status, 0) << o.out;
    points = GameDirectoryCalls(trace);
  }
  f.points = static_cast<int>(points.size());
  for (const FaultPoint& point : points) {
    std::vector<std::string> faults = {"error=EIO", "signal=KILL"};
    if (kWriteCalls.count(point.call)) faults.push_back("error=ENOSPC");
    for (const std::string& fault : faults) {
      ++f.runs;
      std::string what = sc.program + " " + point.call + "#" +
                         std::to_string(point.occurrence) + " " + fault + ":";
      ScopedTempDir dir;
      sc.setup();
      Snapshot before = TakeSnapshot();
      std::string inject = point.call + ":" + fault +
                           ":when=" + std::to_string(point.occurrence);
      Outcome o =
          RunProgram(sc.program,
                     {.args = sc.args, .wrapper = Strace(inject, "/dev/null")});
      Snapshot after = TakeSnapshot();
      std::string problem;
      bool killed = fault == "signal=KILL";
      if (killed ? o.status != 137 : (o.status != 0 && o.status != 255)) {
        problem += " status " + std::to_string(o.status) + " out: " + o.out +
                   " err: " + o.err;
      }
      if (o.status == 255 && !std::regex_search(o.out, kReport)) {
        problem += " no failure report: " + o.out;
      }
      // A faulty run that still completed must have done the whole work.
      Snapshot done = after, expected_done = clean;
      if (o.status == 0 && !o.err.empty()) {
        for (const std::string& name : sc.kept_when_warned) {
          done.erase(name);
          expected_done.erase(name);
        }
      }
      if (o.status == 0 && done != expected_done) {
        problem += " completed but" + Differences(expected_done, done);
      }
      problem += sc.check(before, after, clean, o.status);
      Outcome again = RunProgram(sc.program, {.args = sc.args});
      Snapshot final_state = TakeSnapshot();
      Snapshot expected =
          o.status == 0 ? clean_twice
          : sc.expected_after_rerun
              ? sc.expected_after_rerun(after, clean, clean_twice)
              : clean;
      for (const std::string& name : sc.ignored_after_rerun) {
        final_state.erase(name);
        expected.erase(name);
      }
      if (again.status != 0)
        problem += " rerun status " + std::to_string(again.status);
      if (final_state != expected)
        problem += " after rerun:" + Differences(expected, final_state);
      if (problem.empty()) {
        ++f.held;
      } else {
        problems->push_back(what + problem);
      }
    }
  }
  return f;
}

void Report(const std::string& program, const Figures& f,
            const std::vector<std::string>& problems) {
  std::cout << program << ": " << f.points << " fault points, " << f.runs
            << " faulty runs, " << f.held << " held every invariant\n";
  for (size_t i = 0; i < problems.size() && i < 40; ++i)
    ADD_FAILURE() << problems[i];
  EXPECT_EQ(f.held, f.runs);
}

std::string Lines4(std::string_view a, std::string_view b, std::string_view c,
                   std::string_view d) {
  return Lines(
      {std::string(a), std::string(b), std::string(c), std::string(d)});
}

class FaultInjection : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef ZW_SANITIZE
    GTEST_SKIP() << "fault injection runs on the plain build";
#endif
    if (std::system("strace -V >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "strace is missing";
  }
};

TEST_F(FaultInjection, Zwscore) {
  auto setup = [] {
    WriteFile("1.plr", PlayerFile("Aldric", 7, 15230, 41));
    WriteFile("2.plr", PlayerFile("Brynn", 5, 9875, 30));
    WriteFile("3.plr", PlayerFile("Cassia", 9, 20410, 55, "1", true));
    WriteFile("score.fil", FirstScoreFile());
    // A name that ends in a blank, quoted: taken in twice, the quickest
    // quest would come back without it.
    WriteFile("end.fil",
              Lines({"\"Cassia \"", "3", "9", "21", "x", "Y", "a", "b"}));
  };
  Scenario sc;
  sc.program = "zwscore";
  sc.setup = setup;
  // A quest counts once: a run after a failed one gives the files of a
  // clean run, or, when the failed run had done its work but for its last
  // deletions, of a second one.
  sc.check = [](const Snapshot& before, const Snapshot& after,
                const Snapshot& clean, int status) {
    // Only a killed run can leave a temporary file behind (the next run
    // removes it); taken.fil and counted.fil stand while a quest is taken
    // in.
    std::string p =
        OldOrNew(before, clean, after,
                 {"score.new", "taken.fil", "counted.fil"}, status == 137);
    if (!after.count("score.fil")) p += " score.fil missing";
    bool quest_left = after.count("end.fil") || after.count("taken.fil");
    if (status != 0 && !quest_left &&
        (after.at("score.fil") != clean.at("score.fil") ||
         !after.count("score.txt") ||
         after.at("score.txt") != clean.at("score.txt"))) {
      p += " the quest gone before its score file and bulletin";
    }
    if (after.count("taken.fil") && !after.count("counted.fil")) {
      p += " taken.fil without counted.fil";
    }
    return p;
  };
  sc.expected_after_rerun = [](const Snapshot& after, const Snapshot& clean,
                               const Snapshot& clean_twice) -> const Snapshot& {
    bool quest_left = after.count("end.fil") || after.count("taken.fil");
    return quest_left ? clean : clean_twice;
  };
  std::vector<std::string> problems;
  Figures f = RunScenario(sc, &problems);
  Report("zwscore", f, problems);
}

TEST_F(FaultInjection, Zwansi) {
  Snapshot bulletin;
  {
    ScopedTempDir dir;
    WriteFile("1.plr", PlayerFile("Aldric", 7, 15230, 41));
    WriteFile("score.fil", FirstScoreFile());
    WriteFile("end.fil", Lines({"Aldric", "3", "9", "21", "x", "Y", "a", "b"}));
    ASSERT_EQ(RunProgram("zwscore").status, 0);
    bulletin["score.txt"] = ReadFile("score.txt");
    bulletin["score.ans"] = "old colour bulletin\r\n";
  }
  Scenario sc;
  sc.program = "zwansi";
  sc.setup = [&] {
    for (const auto& [name, bytes] : bulletin) WriteFile(name, bytes);
  };
  sc.check = [](const Snapshot& before, const Snapshot& after,
                const Snapshot& clean, int status) {
    return OldOrNew(before, clean, after, {}, status == 137);
  };
  std::vector<std::string> problems;
  Figures f = RunScenario(sc, &problems);
  Report("zwansi", f, problems);

  // With the web page, which follows the colour bulletin.
  bulletin["score.htm"] = "old page\r\n";
  sc.args = {"--html"};
  problems.clear();
  f = RunScenario(sc, &problems);
  Report("zwansi --html", f, problems);
}

Scenario DailyScenario() {
  auto setup = [] {
    WriteFile("daily.fil", Lines4("03-14-2024", " 12 ", " 42 ", " 3 "));
    WriteFile("limit.fil", "30\r\n");
    std::string roster;
    const char* dates[] = {"01-02-2020", "02-01-2024", "03-10-2024",
                           "06-30-1994"};
    for (int slot = 1; slot <= 50; ++slot) {
      roster += slot <= 4
                    ? Record("Player" + std::to_string(slot), dates[slot - 1])
                    : Record("None", "01-01-2024");
    }
    WriteFile("user.maz", roster);
    for (const char* name :
         {"1.plr", "1_1.maz", "1_2.maz", "2.plr", "2_1.maz", "3.plr", "3_1.maz",
          "4_7.maz", "10_1.maz", "11.plr"}) {
      WriteFile(name, name);
    }
  };
  Scenario sc;
  sc.program = "zwdaily";
  sc.setup = setup;
  sc.ignored_after_rerun = {"user.bak"};
  sc.kept_when_warned = {"user.bak"};
  // A run that already put its daily file in place made its draw: the run
  // that follows is a second daily run.
  sc.expected_after_rerun = [](const Snapshot& after, const Snapshot& clean,
                               const Snapshot& clean_twice) -> const Snapshot& {
    auto daily = after.find("daily.fil");
    bool replaced =
        daily != after.end() && daily->second == clean.at("daily.fil");
    return replaced ? clean_twice : clean;
  };
  // Only a killed run can leave its temporary file behind (the next run
  // removes it).
  sc.check = [](const Snapshot& before, const Snapshot& after,
                const Snapshot& clean, int status) {
    std::string p = OldOrNew(before, clean, after, {}, status == 137);
    if (!after.count("daily.fil")) p += " daily.fil missing";
    return p;
  };
  return sc;
}

TEST_F(FaultInjection, Zwdaily) {
  std::vector<std::string> problems;
  Figures f = RunScenario(DailyScenario(), &problems);
  Report("zwdaily", f, problems);
}

// Removed players' files moved into a folder instead of deleted.
TEST_F(FaultInjection, ZwdailyKeepingRemovedPlayers) {
  Scenario sc = DailyScenario();
  sc.args = {"--keep-removed", "../kept"};
  auto setup = sc.setup;
  sc.setup = [setup] {
    EnterGameBesideKept();
    setup();
  };
  std::vector<std::string> problems;
  Figures f = RunScenario(sc, &problems);
  Report("zwdaily --keep-removed", f, problems);
}

}  // namespace
}  // namespace zw::e2e
