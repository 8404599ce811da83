// zwdaily end to end: whole files and the console compared byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <map>

#include "harness.h"

namespace zw::e2e {
namespace {

namespace fs = std::filesystem;
using testing::MakeReadOnly;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::WriteFile;

// Today is 03-15-2024 (a leap year by its last two digits), day number
// 15 + 31 + 29 + 365 * 2024 = 738835.
std::string Roster(const std::vector<std::string>& first_records,
                   const std::string& rest = Record("None", "01-01-2000")) {
  std::string all;
  for (const std::string& r : first_records) all += r;
  for (size_t slot = first_records.size() + 1; slot <= 50; ++slot) all += rest;
  return all;
}

// How many temporary files of a run are in the current directory.
int TemporaryFiles() {
  int n = 0;
  for (const auto& e : fs::directory_iterator(".")) {
    n += e.path().filename().string().starts_with(".zw-");
  }
  return n;
}

std::string DailyFile(std::string_view date, std::string_view a,
                      std::string_view b, std::string_view c) {
  return std::string(date) + "\r\n" + std::string(a) + "\r\n" + std::string(b) +
         "\r\n" + std::string(c) + "\r\n";
}

TEST(Zwdaily, FirstRunCreatesTheDailyAndRosterFiles) {
  ScopedTempDir dir;
  WriteFile("limit.fil", "30\r\n");
  Outcome o = RunProgram("zwdaily");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "Creating User.maz file\n");
  // The game's two numbers and the clock checks start anew: said once.
  EXPECT_EQ(o.err,
            "zwdaily: daily.fil: there was none, and this run made a new one: "
            "the game's two numbers in it start again at 7, and tonight's "
            "clock checks have no last run to compare with\n");
  // Created as 01/01/1980 and 7, 7, 7, read back, then rewritten with the
  // draw of the frozen clock (previous draw 7).
  EXPECT_EQ(ReadFile("daily.fil"), "03-15-2024\r\n 7 \r\n 33 \r\n 7 \r\n");
  std::string roster = Roster({}, Record("None", "03-15-2024"));
  EXPECT_EQ(ReadFile("user.maz"), roster);
  EXPECT_EQ(ReadFile("user.bak"), roster);
  EXPECT_FALSE(fs::exists("daily.new"));
}

TEST(Zwdaily, DrawSkips55AndThePreviousDraw) {
  struct Case {
    std::string clock, previous, draw;
  };
  for (const Case& c : std::vector<Case>{
           {"2024-03-15 21:07:45", " 33 ", " 59 "},  // 33 would come first
           {"2024-03-15 00:00:36", " 7 ", " 43 "},   // 55 would come first
           {"2024-03-15 00:00:36", " 43 ", " 68 "},  // 55, then 43
           {"2024-03-15 00:00:36", " 55 ", " 43 "},
       }) {
    ScopedTempDir dir;
    WriteFile("limit.fil", "30\r\n");
    WriteFile("user.maz", Roster({}));
    WriteFile("daily.fil", DailyFile("03-14-2024", " 7 ", c.previous, " 7 "));
    ASSERT_EQ(RunProgram("zwdaily", {.clock = c.clock}).status, 0);
    EXPECT_EQ(ReadFile("daily.fil"),
              DailyFile("03-15-2024", " 7 ", c.draw, " 7 "))
        << c.clock << c.previous;
  }
}

TEST(Zwdaily, PassThroughNumbersKeepTheirValue) {
  ScopedTempDir dir;
  WriteFile("limit.fil", "30\r\n");
  WriteFile("user.maz", Roster({}));
  WriteFile("daily.fil",
            DailyFile("12-31-2023", "007", "7.0", "2.5") + "extra\r\n");
  ASSERT_EQ(RunProgram("zwdaily").status, 0);
  EXPECT_EQ(ReadFile("daily.fil"),
            DailyFile("03-15-2024", " 7 ", " 33 ", " 2.5 "));
}

class PurgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile("daily.fil", DailyFile("03-14-2024", " 7 ", " 7 ", " 7 "));
    records_ = {
        Record("Mira", "03-01-2024"),       // 14 days
        Record("Old Timer", "01-01-2020"),  // 1534 days
        Record("Future", "04-01-2024"),     // -17 days
        Record("Nonesuch", "01-01-1990"),   // vacant: never examined
        Record("none", "03-15-2024"),       // not vacant: 0 days
        Record("Blank", "          "),      // day number 1: 738834 days
        Record("None", "01-01-1990"),
        Record("None", "01-01-1990"),
        Record("None", "01-01-1990"),
        Record("Tenth", "03-15-2024"),  // 0 days
    };
    WriteFile("user.maz", Roster(records_));
    for (const char* name : {"1_1.maz", "1_2.maz", "1.plr", "2_5.maz", "2.plr",
                             "10_1.maz", "10.plr", "11_1.maz", "5.plr"}) {
      WriteFile(name, name);
    }
  }

  // The roster after the given slots were removed.
  std::string RosterWithout(const std::vector<int>& slots) {
    std::vector<std::string> after = records_;
    for (int slot : slots)
      after[slot - 1].replace(0, 20, Record("None", "").substr(0, 20));
    return Roster(after);
  }

  std::vector<std::string> records_;
  ScopedTempDir dir_;
};

const std::string kMira =
    "Removed: Mira" + B(16) + " last on:03-01-2024 # days: 14 \n";
const std::string kOld =
    "Removed: Old Timer" + B(11) + " last on:01-01-2020 # days: 1534 \n";
const std::string kFuture =
    "Removed: Future" + B(14) + " last on:04-01-2024 # days:-17 \n";
const std::string kNone =
    "Removed: none" + B(16) + " last on:03-15-2024 # days: 0 \n";
const std::string kBlank =
    "Removed: Blank" + B(15) + " last on:" + B(10) + " # days: 738834 \n";
const std::string kTenth =
    "Removed: Tenth" + B(15) + " last on:03-15-2024 # days: 0 \n";

TEST_F(PurgeTest, IdleLimits) {
  struct Case {
    std::string limit;
    std::vector<int> removed;
    std::string console;
  };
  const std::string before = ReadFile("user.maz");
  for (const Case& c : std::vector<Case>{
           {"14\r\n",
            {2, 3, 6},
            kOld + kFuture + kBlank},  // exactly the limit stays
           {"13\r\n", {1, 2, 3, 6}, kMira + kOld + kFuture + kBlank},
           {"2.5\r\n", {1, 2, 3, 6}, kMira + kOld + kFuture + kBlank},
           {"0\r\n", {1, 2, 3, 6}, kMira + kOld + kFuture + kBlank},
           {"30\n", {2, 6}, kOld + kBlank},  // LF alone ends the file
           {"999999\r\n", {}, ""},
       }) {
    WriteFile("user.maz", before);
    WriteFile("limit.fil", c.limit);
    Outcome o = RunProgram("zwdaily");
    EXPECT_EQ(o.status, 0) << c.limit;
    EXPECT_EQ(o.out, c.console) << c.limit;
    EXPECT_EQ(ReadFile("user.maz"), RosterWithout(c.removed)) << c.limit;
    EXPECT_EQ(ReadFile("user.bak"), before) << c.limit;
  }
}

TEST_F(PurgeTest, ALimitThatIsNotWhollyANumberOfDaysPurgesNobody) {
  const std::string roster = ReadFile("user.maz");
  const std::string daily = ReadFile("daily.fil");
  struct Case {
    std::string limit;
    std::string error;  // after "zwdaily: limit.fil: "
  };
  auto not_a_number = [](const std::string& line) {
    return "the idle limit \"" + line + "\" is not a number of days";
  };
  const std::string kMark =
      ", as Notepad saves a text), which is no number of days; write it "
      "plainly: " +
      std::string(WindowsPrograms() ? ">limit.fil echo 30"
                                    : "printf '30\\r\\n' > limit.fil");
  for (const Case& c : std::vector<Case>{
           {"thirty\r\n", not_a_number("thirty")},
           {"-5\r\n", not_a_number("-5")},
           {"\r\n", not_a_number("")},
           {",30\r\n", not_a_number(",30")},
           {"-0.5\r\n", not_a_number("-0.5")},
           {"days 30\r\n", not_a_number("days 30")},
           // Taken as 0 or as a part of them, these purged active players.
           {"&\r\n", not_a_number("&")},
           {"&H\r\n", not_a_number("&H")},
           {"&O\r\n", not_a_number("&O")},
           {"&Hzz\r\n", not_a_number("&Hzz")},
           {"3O\r\n", not_a_number("3O")},
           {"0x1E\r\n", not_a_number("0x1E")},
           {"3\x01\x1b[2J\r\n", not_a_number("3??[2J")},
           {std::string(50, '9') + "x\r\n", not_a_number(std::string(40, '9'))},
           // The number read from the start of these purged players idle
           // a few days: the limit stands alone on its line.
           {"1,000\r\n", not_a_number("1,000")},
           {"1 000\r\n", not_a_number("1 000")},
           {"3 0\r\n", not_a_number("3 0")},
           {"30 days\r\n", not_a_number("30 days")},
           // Tabs, LF and CR are named where they stand.
           {"30\tdays\r\n", not_a_number("30<TAB>days")},
           {"\t30 x\r\n", not_a_number("<TAB>30 x")},
           {"30\ndays\n", not_a_number("30<LF>days<LF>")},
           {"30 \n\rx\r\n", not_a_number("30 <LF><CR>x")},
           {"30,60\r\n", not_a_number("30,60")},
           {"30,\r\n", not_a_number("30,")},
           // A byte order mark, as Notepad may save the file.
           {"\xEF\xBB\xBF"
            "30\r\n",
            "it begins with a byte order mark (UTF-8" + kMark},
           {std::string("\xFF\xFE"
                        "3\0"
                        "0\0\r\0\n\0",
                        10),
            "it begins with a byte order mark (UTF-16" + kMark},
       }) {
    WriteFile("limit.fil", c.limit);
    // The dry run refuses it alike.
    Outcome dry = RunProgram("zwdaily", {.args = {"-n"}});
    Outcome o = RunProgram("zwdaily");
    EXPECT_EQ(o.status, 255) << c.limit;
    EXPECT_EQ(o.out, ReportAt("ZWDAILY", "Illegal function call", 9, 2))
        << c.limit;
    EXPECT_EQ(o.err, "zwdaily: limit.fil: " + c.error + "\n") << c.limit;
    EXPECT_EQ(dry.status, o.status) << c.limit;
    EXPECT_EQ(dry.out, o.out) << c.limit;
    EXPECT_EQ(dry.err, o.err) << c.limit;
    EXPECT_EQ(ReadFile("user.maz"), roster) << c.limit;
    EXPECT_EQ(ReadFile("daily.fil"), daily) << c.limit;
    EXPECT_TRUE(fs::exists("1.plr") && fs::exists("1_1.maz")) << c.limit;
  }
  // Numbers in every form the game's number reader takes still work, as
  // it reads them: blanks, tabs and LF bytes before them, tabs and LF bytes
  // inside them skipped, blanks, tabs and LF bytes after them, and lines
  // after.
  for (const char* limit :
       {"30\r\n", "30.5\r\n", "&H1E\r\n", "3E1\r\n", "30%\r\n", "  30  \r\n",
        "30\t\r\n", "30", "30\n", "30\r\nlimit in days\r\n", "\t30\r\n",
        " 30 \n", "3\t0\r\n", "\n\n30\n\t \r\nx\r\n", "3\n0\n"}) {
    WriteFile("limit.fil", limit);
    WriteFile("user.maz", roster);
    Outcome dry = RunProgram("zwdaily", {.args = {"-n"}});
    EXPECT_EQ(dry.status, 0) << limit << dry.err;
    Outcome o = RunProgram("zwdaily");
    EXPECT_EQ(o.status, 0) << limit << o.err;
    // A limit of 30 (30.5, 10) keeps Mira, Future and Tenth.
    EXPECT_EQ(o.out.find("Removed: Mira"), std::string::npos) << limit;
    EXPECT_NE(o.out.find("Removed: Old Timer"), std::string::npos) << limit;
  }
}

TEST_F(PurgeTest, ARemovedPlayerLosesOnlyTheirOwnFiles) {
  WriteFile("limit.fil", "0\r\n");
  WriteFile("1.PLR", "a second spelling");
  WriteFile("1_3.Maz", "a second spelling");
  ASSERT_EQ(RunProgram("zwdaily").status, 0);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator("."))
    left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  // Slot 1 had its marker: all its maze files go. Slot 2 had none: its maze
  // file stays, its player file goes. Slots 5, 10 and 11 were not removed.
  // Every spelling of a removed player's file goes.
  EXPECT_EQ(left, (std::vector<std::string>{
                      "10.plr", "10_1.maz", "11_1.maz", "2_5.maz", "5.plr",
                      "daily.fil", "limit.fil", "user.bak", "user.maz"}));
}

TEST_F(PurgeTest, FailuresLeaveTheFilesAsDescribed) {
  const std::string roster = ReadFile("user.maz");
  const std::string daily = ReadFile("daily.fil");
  {
    // No limit file: stops before anything is made, and says where the run
    // looked for it.
    Outcome o = RunProgram("zwdaily");
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(o.out, ReportAt("ZWDAILY", "File not found", 9, 1));
    std::string here = fs::current_path().filename().string();
    if (WindowsPrograms()) {
      EXPECT_TRUE(o.err.starts_with("zwdaily: limit.fil: ") &&
                  o.err.ends_with(here + "\n"))
          << o.err;
    } else {
      EXPECT_EQ(o.err, "zwdaily: limit.fil: no such file in " +
                           fs::current_path().string() + "\n");
    }
    EXPECT_EQ(ReadFile("user.maz"), roster);
    EXPECT_FALSE(fs::exists("user.bak"));
    EXPECT_EQ(ReadFile("daily.fil"), daily);
  }
  {
    // A player file that cannot be deleted stops the run before the first
    // removal line: nothing is removed, every record stays as it was.
    WriteFile("limit.fil", "13\r\n");
    MakeReadOnly("1.plr");
    Outcome o = RunProgram("zwdaily");
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(o.out, ReportAt("ZWDAILY", "Path/File access error", 10, 9));
    EXPECT_EQ(o.err, "zwdaily: 1.plr: " + ReadOnlyWords("1.plr") + "\n");
    EXPECT_EQ(ReadFile("user.maz"), roster);
    EXPECT_TRUE(fs::exists("1_1.maz"));
    EXPECT_TRUE(fs::exists("1.plr"));
    EXPECT_EQ(ReadFile("daily.fil"), daily);
    fs::remove("1.plr");
  }
  {
    // A read-only daily file is left as it is, and nothing is written in
    // its place; the purge is done.
    MakeReadOnly("daily.fil");
    Outcome o = RunProgram("zwdaily");
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(o.out, kMira + kOld + kFuture + kBlank +
                         ReportAt("ZWDAILY", "Path/File access error", 11, 1));
    EXPECT_EQ(o.err,
              "zwdaily: daily.fil: " + ReadOnlyWords("daily.fil") + "\n");
    EXPECT_EQ(ReadFile("daily.fil"), daily);
    EXPECT_EQ(TemporaryFiles(), 0);
    EXPECT_EQ(ReadFile("user.maz"), RosterWithout({1, 2, 3, 6}));
    fs::permissions("daily.fil", fs::perms::owner_write, fs::perm_options::add);
  }
  {
    WriteFile("daily.fil", "03-14-2024\r\n 7 \r\n 7 \r\n");
    Outcome o = RunProgram("zwdaily");
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(o.out, ReportAt("ZWDAILY", "Input past end of file", 2, 5));
    EXPECT_EQ(ReadFile("daily.fil"), "03-14-2024\r\n 7 \r\n 7 \r\n");
  }
}

TEST(Zwdaily, AShortRosterIsFilledWithVacantRecords) {
  ScopedTempDir dir;
  WriteFile("limit.fil", "1000\r\n");
  WriteFile("daily.fil", DailyFile("03-14-2024", " 7 ", " 7 ", " 7 "));
  WriteFile("USER.MAZ",
            Record("Mira", "03-01-2024") + Record("Old Timer", "01-01-2020"));
  Outcome o = RunProgram("zwdaily");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, kOld);
  EXPECT_EQ(ReadFile("USER.MAZ"),
            Roster({Record("Mira", "03-01-2024"), Record("None", "01-01-2020")},
                   Record("None", "03-15-2024")));
  EXPECT_EQ(ReadFile("user.bak"),
            Record("Mira", "03-01-2024") + Record("Old Timer", "01-01-2020"));
}

TEST(Zwdaily, OffATerminalEachReportIsALineOfItsOwn) {
  // The cursor sequence of a terminal is tested with the console itself;
  // a scheduler's log gets the reports alone, one a line.
  ScopedTempDir dir;
  WriteFile("limit.fil", "0\r\n");
  WriteFile("daily.fil", DailyFile("03-14-2024", " 7 ", " 7 ", " 7 "));
  WriteFile("user.maz", Roster({Record("Mira", "03-01-2024")}));
  Outcome o = RunProgram("zwdaily");
  EXPECT_EQ(o.out, kMira);
  EXPECT_EQ(o.err, "");
}

TEST(Zwdaily, OnATerminalEveryReportIsALineAndNamesShowNoControlBytes) {
  // A game user could put escape sequences into a roster name.
  const std::string name =
      "Ev\x1b]2;pwned\x07i\x9b"
      "2Jl";
  for (bool terminal : {false, true}) {
    if (terminal && !HaveTerminal()) {
      GTEST_SKIP() << "no pseudo-terminal could be opened (is /dev/pts "
                      "mounted?): the terminal half is not run";
    }
    ScopedTempDir dir;
    WriteFile("limit.fil", "0\r\n");
    WriteFile("user.maz", Roster({Record("Mira", "03-01-2024"),
                                  Record(name, "01-01-2020")}));
    Outcome o = RunProgram("zwdaily", {.terminal = terminal});
    EXPECT_EQ(o.status, 0);
    std::string shown = terminal ? "Ev?]2;pwned?i?2Jl" : name;
    EXPECT_EQ(o.out, kMira + "Removed: " + shown + B(3) +
                         " last on:01-01-2020 # days: 1534 \n");
  }
}

TEST(Zwdaily, BreakWhileWaitingOnTheLimitFile) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is missing";
  for (auto [signal, status] : {std::pair{SIGINT, 130}, {SIGTERM, 143}}) {
    ScopedTempDir dir;
    WriteFile("daily.fil", DailyFile("03-14-2024", " 7 ", " 7 ", " 7 "));
    WriteFile("user.maz", Roster({Record("Mira", "03-01-2024")}));
    EndlessFile("limit.fil");
    Outcome o = RunProgram("zwdaily", {.wrapper = SlowReads("limit.fil"),
                                       .signal = signal,
                                       .signal_at = "limit.fil"});
    EXPECT_EQ(o.status, status);
    EXPECT_EQ(o.out, "*Break*\n");
    EXPECT_EQ(ReadFile("daily.fil"),
              DailyFile("03-14-2024", " 7 ", " 7 ", " 7 "));
    EXPECT_EQ(ReadFile("user.maz"), Roster({Record("Mira", "03-01-2024")}));
  }
}

TEST(Zwdaily, CommandLineTouchesNoFile) {
  ScopedTempDir dir;
  EXPECT_EQ(RunProgram("zwdaily", {.args = {"--version"}}).status, 0);
  Outcome bad = RunProgram("zwdaily", {.args = {"--purge"}});
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(fs::is_empty("."));
}

}  // namespace
}  // namespace zw::e2e

namespace zw::e2e {
namespace {

// A roster with Zed, seen five days ago, in record 50, cut to `length` bytes.
TEST(Zwdaily, AShortRosterRemovesNobodyWhoseRecordWasCut) {
  struct Case {
    size_t length;
    std::string record50;  // after the run
  };
  for (const Case& c : std::vector<Case>{
           {1500, Record("Zed", "03-10-2024")},
           {1494, Record("Zed", "03-15-2024")},   // date cut: seen today
           {1490, Record("Zed", "03-15-2024")},   // no date at all
           {1470, Record("None", "03-15-2024")},  // record wholly missing
           {0, Record("None", "03-15-2024")},
       }) {
    ScopedTempDir dir;
    WriteFile("limit.fil", "30\r\n");
    WriteFile("daily.fil", DailyFile("03-14-2024", " 7 ", " 7 ", " 7 "));
    std::string roster = Roster({});
    roster.replace(49 * 30, 30, Record("Zed", "03-10-2024"));
    WriteFile("user.maz", roster.substr(0, c.length));
    WriteFile("50.plr", "Zed's player file");
    WriteFile("50_1.maz", "Zed's maze");
    Outcome o = RunProgram("zwdaily");
    EXPECT_EQ(o.status, 0) << c.length;
    EXPECT_EQ(o.out, "") << c.length;
    std::string after = ReadFile("user.maz");
    ASSERT_EQ(after.size(), 1500u) << c.length;
    EXPECT_EQ(after.substr(49 * 30), c.record50) << c.length;
    // What was in the file stays as it was.
    EXPECT_EQ(after.substr(0, std::min<size_t>(c.length, 49 * 30)),
              roster.substr(0, std::min<size_t>(c.length, 49 * 30)))
        << c.length;
    EXPECT_TRUE(fs::exists("50.plr") && fs::exists("50_1.maz")) << c.length;
  }
}

TEST(Zwdaily, NoTemporaryFileOrStaleNewFileStopsARunOrIsLeft) {
  ScopedTempDir dir;
  WriteFile("limit.fil", "30\r\n");
  WriteFile("daily.fil", DailyFile("03-14-2024", " 7 ", " 7 ", " 7 "));
  WriteFile("user.maz", Roster({}));
  // Left by earlier runs and by others: a read-only DAILY.NEW, a directory
  // daily.new, and the temporary file of a run that was killed.
  WriteFile("DAILY.NEW", "stale");
  MakeReadOnly("DAILY.NEW");
  fs::create_directory("daily.new");
  WriteFile(".zw-killedrun0000.tmp", "half a backup");
  for (int run = 0; run < 2; ++run) {
    Outcome o = RunProgram("zwdaily");
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(TemporaryFiles(), 0);
    EXPECT_EQ(ReadFile("DAILY.NEW"), "stale");
    EXPECT_EQ(ReadFile("user.bak"), Roster({}));
  }
  EXPECT_EQ(ReadFile("daily.fil"),
            DailyFile("03-15-2024", " 7 ", " 59 ", " 7 "));
}

// Another run holds the game directory, as a program reading its input
// does for as long as it reads: every program started meanwhile refuses and
// changes nothing; the run that holds it completes.
TEST(OverlappingRuns, TheSecondRunRefusesAndTheFirstCompletes) {
  for (const char* first : {"zwscore", "zwansi", "zwdaily"}) {
    ScopedTempDir dir;
    WriteFile("1.plr", PlayerFile("Aldric", 7, 15230, 41));
    WriteFile("score.fil", FirstScoreFile());
    WriteFile("end.fil", Lines({"Aldric", "3", "9", "21", "x", "Y", "a", "b"}));
    WriteFile("limit.fil", "30\r\n");
    WriteFile("daily.fil", DailyFile("03-14-2024", " 7 ", " 7 ", " 7 "));
    WriteFile("user.maz", Roster({Record("Aldric", "03-10-2024"),
                                  Record("Brynn", "01-01-2020")}));
    WriteFile("2.plr", "Brynn's player file");
    ASSERT_EQ(RunProgram("zwscore").status, 0);  // a bulletin to convert
    WriteFile("end.fil", Lines({"Aldric", "3", "9", "21", "x", "Y", "a", "b"}));
    // The first run is held for a moment once it has this file open.
    std::string held = std::string(first) == "zwscore"  ? "end.fil"
                       : std::string(first) == "zwansi" ? "score.txt"
                                                        : "limit.fil";
    std::vector<std::string> wrapper = {
        "strace", "-qq", "-o", "/dev/null",
        "-P",     held,  "-e", "inject=openat:delay_exit=1500000"};
    std::map<std::string, std::string> before;
    for (const auto& e : fs::directory_iterator("."))
      before[e.path().filename().string()] = ReadFile(e.path());
    std::vector<Outcome> second;
    auto others = [&] {
      for (const char* program : {"zwscore", "zwansi", "zwdaily"})
        second.push_back(RunProgram(program));
    };
    Outcome o = RunProgram(
        first, {.wrapper = wrapper, .signal_at = held, .while_open = others});
    EXPECT_EQ(o.status, 0) << first << o.out << o.err;
    ASSERT_EQ(second.size(), 3u);
    for (size_t i = 0; i < second.size(); ++i) {
      EXPECT_EQ(second[i].status, 255) << first << i;
      EXPECT_NE(second[i].out.find("\nPermission denied in "),
                std::string::npos)
          << first << i;
      EXPECT_NE(second[i].err.find(": another run holds the game directory ("),
                std::string::npos)
          << first << i;
    }
    // What the first run did, and nothing else.
    std::map<std::string, std::string> after;
    for (const auto& e : fs::directory_iterator("."))
      after[e.path().filename().string()] = ReadFile(e.path());
    bool daily = std::string(first) == "zwdaily";
    EXPECT_EQ(after.count("2.plr") == 0, daily) << first;
    EXPECT_EQ(after.count("end.fil") == 0, std::string(first) == "zwscore")
        << first;
    EXPECT_EQ(after.at("daily.fil") != before.at("daily.fil"), daily) << first;
  }
}

TEST_F(PurgeTest, ADryRunShowsWhatARunRemovesAndChangesNothing) {
  WriteFile("limit.fil", "13\r\n");
  WriteFile("1.PLR", "a second spelling");
  auto snapshot = [] {
    std::map<std::string, std::pair<std::string, fs::file_time_type>> s;
    for (const auto& e : fs::directory_iterator("."))
      s[e.path().filename().string()] = {ReadFile(e.path()),
                                         fs::last_write_time(e.path())};
    return s;
  };
  auto before = snapshot();
  for (const char* flag : {"--dry-run", "-n"}) {
    Outcome o = RunProgram("zwdaily", {.args = {flag}});
    EXPECT_EQ(o.status, 0) << flag;
    // In the order the run takes them away: the first maze file after the
    // others.
    EXPECT_EQ(o.out, kMira + "  1_2.maz\n  1_1.maz\n  1.PLR\n  1.plr\n" + kOld +
                         "  2.plr\n" + kFuture + kBlank +
                         "Dry run: 4 players and 5 files would be removed; "
                         "nothing was changed\n")
        << flag;
    EXPECT_EQ(o.err, "") << flag;
    EXPECT_TRUE(snapshot() == before) << flag;
  }
  // The run itself removes exactly those.
  ASSERT_EQ(RunProgram("zwdaily").status, 0);
  for (const char* gone : {"1_1.maz", "1_2.maz", "1.PLR", "1.plr", "2.plr"})
    EXPECT_FALSE(fs::exists(gone)) << gone;
  for (const char* kept :
       {"2_5.maz", "10_1.maz", "10.plr", "11_1.maz", "5.plr"})
    EXPECT_TRUE(fs::exists(kept)) << kept;
}

TEST(Zwdaily, ADryRunOfANewGameDirectorySaysWhatItWouldCreate) {
  ScopedTempDir dir;
  WriteFile("limit.fil", "thirty\r\n");
  Outcome bad = RunProgram("zwdaily", {.args = {"-n"}});
  EXPECT_EQ(bad.status, 255);
  EXPECT_EQ(bad.err,
            "zwdaily: limit.fil: the idle limit \"thirty\" is not a number of "
            "days\n");
  WriteFile("limit.fil", "30\r\n");
  Outcome o = RunProgram("zwdaily", {.args = {"--dry-run"}});
  EXPECT_EQ(o.status, 0);
  // Where it looked, in case that is not the game directory.
  std::string here = fs::current_path().string();
  if (WindowsPrograms()) here = "Z:" + here;
  EXPECT_EQ(o.out, "Would create daily.fil in " + here +
                       "\nWould create user.maz in " + here +
                       "\nDry run: 0 players and 0 files would be removed; "
                       "nothing was changed\n");
  EXPECT_EQ(std::distance(fs::directory_iterator("."), {}), 1);
}

}  // namespace
}  // namespace zw::e2e
