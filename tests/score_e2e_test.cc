// zwscore end to end: whole files compared byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>

#include "harness.h"

namespace zw::e2e {
namespace {

namespace fs = std::filesystem;
using testing::MakeReadOnly;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::WriteFile;
using Strings = std::vector<std::string>;

// The bulletin's first line, expected exactly as written, time stamp included, so every bulletin
// comparison below depends on it.
const std::string kHeader =
    B(8) + "Top Scores for Zandorel's Warren as of: 03-15-2024 at: 21:07:45";
// One unused place in score.fil: a name line and then three number lines, each number with a space
// on either side, in the order name, score, second and fourth PlayerFile number.
const Strings kEmptyEntry = {"None", " 0 ", " 0 ", " 0 "};
// The bulletin line written in place of the quest lines when no quest record has been set yet.
const std::string kNoQuest = B(21) + "No mortal has defeated the DRAGON yet!";

// Concatenates the line lists in the given order; an empty list of parts gives an empty result.
Strings Join(std::vector<Strings> parts) {
  Strings all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Gives n copies of the lines back to back; n of zero or less gives an empty list.
Strings Repeat(const Strings& lines, int n) {
  Strings all;
  for (int i = 0; i < n; ++i) all.insert(all.end(), lines.begin(), lines.end());
  return all;
}

// Builds a quest-end file of eight lines: the name, the numbers 10 and 20, the days, a filler
// line, the completion flag and two more filler lines. The days and flag go in as given, so a
// caller controls their spacing and case. The "short end.fil" failure case writes one line fewer
// than this.
std::string EndFile(std::string_view name, std::string_view days,
                    std::string_view flag) {
  return Lines({std::string(name), " 10 ", " 20 ", std::string(days), "x",
                std::string(flag), "a", "b"});
}

// A game directory with several players, the first score file and a
// completed quest.
class ZwscoreTest : public ::testing::Test {
 protected:
  // Of these players, only the five with a score above zero appear in kTopTen. The zero, negative
  // and numberless files are read but take no place.
  void SetUp() override {
    WriteFile("2.plr", PlayerFile("Bob", 5, 900, 17));
    WriteFile("4.plr", PlayerFile("Alice", 3, 500, 9));
    // This player ties at 500 with 4.plr, and kTopTen expects 4.plr's entry ahead of this one.
    WriteFile("9.plr", PlayerFile("Carol", 7, 500, 12, "1", /*marker=*/true));
    WriteFile("12.plr",
              PlayerFile("Bartholomew the Magnificent", 12, 1234567, 1234));
    WriteFile("15.plr", Lines({"0", "Zed"}));  // leading number 0: empty
    WriteFile("7.plr", Lines({"abc"}));        // no number at all: empty
    WriteFile("20.plr", PlayerFile("Neg", 1, -0.5, 2));
    // The fraction is kept: the score comes back as " 250.5 " in score.fil and as "250.5" on the
    // bulletin.
    WriteFile("21.plr", PlayerFile("Frac", 2, 250.5, 3));
    WriteFile("30.plr", PlayerFile("Zero", 4, 0, 8));
    WriteFile("score.fil", FirstScoreFile());
    // A completed quest (flag "Y") taking 17 days, which FullRunWithACompletedQuest expects as
    // both the last and the quickest quest.
    WriteFile("end.fil", EndFile("Bob", " 17 ", "Y"));
  }

  // The top-ten part of score.fil that the SetUp players give, sorted by score from highest to
  // lowest, with five unused places after the five real entries.
  const Strings kTopTen = Join({
      {"Bartholomew the Magnificent", " 1234567 ", " 12 ", " 1234 "},
      {"Bob", " 900 ", " 5 ", " 17 "},
      {"Alice", " 500 ", " 3 ", " 9 "},
      {"Carol", " 500 ", " 7 ", " 12 "},
      {"Frac", " 250.5 ", " 2 ", " 3 "},
      Repeat(kEmptyEntry, 5),
  });
  // Each line has the same shape. The name is cut to 20 characters or followed by B(20 minus its
  // length), so the long name becomes "Bartholomew the Magn". The score comes after B(16 minus its
  // length): 900 has B(9)+B(4) before it, and 250.5 has B(9)+B(2). Then come B(20) and the second
  // number in two characters. The days come after B(15 minus their length): 17 has B(11)+B(2), and
  // 1234 has B(11). Each unused place gives kEmptyLine.
  const Strings kScoreLines = {
      "Bartholomew the Magn" + B(9) + "1234567" + B(20) + "12" + B(11) + "1234",
      "Bob" + B(17) + B(9) + B(4) + "900" + B(20) + " 5" + B(11) + B(2) + "17",
      "Alice" + B(15) + B(9) + B(4) + "500" + B(20) + " 3" + B(11) + B(3) + "9",
      "Carol" + B(15) + B(9) + B(4) + "500" + B(20) + " 7" + B(11) + B(2) +
          "12",
      "Frac" + B(16) + B(9) + B(2) + "250.5" + B(20) + " 2" + B(11) + B(3) +
          "3",
      kEmptyLine,
      kEmptyLine,
      kEmptyLine,
      kEmptyLine,
      kEmptyLine,
  };

  // Builds the whole bulletin: the header, a " " line, the heading and rule, the ten score lines,
  // another " " line, and then the last-quest and quickest-quest lines given.
  std::string Bulletin(const std::string& last, const std::string& quickest) {
    return Lines(Join(
        {{kHeader, " ", kHeading, kRule}, kScoreLines, {" ", last, quickest}}));
  }

  ScopedTempDir dir_;
};

// Runs against SetUp's files unchanged: a completed quest of 17 days with score.fil as first
// shipped.
TEST_F(ZwscoreTest, FullRunWithACompletedQuest) {
  Outcome o = RunProgram("zwscore");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
  // The first score file's quest records are an empty last quest and a quickest quest of 1E+30
  // days, so a 17-day quest becomes both records.
  EXPECT_EQ(ReadFile("score.fil"),
            Lines(Join({kTopTen, Repeat({"Bob", " 10 ", " 20 ", " 17 "}, 2)})));
  EXPECT_EQ(ReadFile("score.txt"),
            Bulletin(B(19) + "Last Quest Completed by: Bob in:  17 days.",
                     B(17) + "Quickest Quest Completed by: Bob in:  17 days."));
  // A complete run takes the quest in and removes its quest-end file, and score.new is no longer
  // there under its own name.
  EXPECT_FALSE(fs::exists("end.fil"));
  EXPECT_FALSE(fs::exists("score.new"));
}

// Without a quest-end file the run still exits 0, but it stops once score.new holds the top ten.
// score.fil and the bulletin stay as they were.
TEST_F(ZwscoreTest, WithoutQuestEndOnlyScoreNewIsWritten) {
  fs::remove("end.fil");
  WriteFile("score.txt", "old bulletin");
  WriteFile("score.new", std::string(5000, 'z'));  // left from before: emptied
  Outcome o = RunProgram("zwscore");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
  // The old 5000 bytes are gone, so score.new is rewritten from empty and never appended to.
  EXPECT_EQ(ReadFile("score.new"), Lines(kTopTen));
  EXPECT_EQ(ReadFile("score.fil"), FirstScoreFile());
  EXPECT_EQ(ReadFile("score.txt"), "old bulletin");
}

// The last quest is replaced only when the flag is exactly "Y"; "y", "Yes", "N" and an empty flag
// change nothing. The quickest quest is replaced only when the new days are strictly fewer. With
// old records of 20 days, 12 days replaces both records, while 20 days replaces only the last.
TEST_F(ZwscoreTest, QuestRecordsFollowTheCompletionFlagAndDays) {
  const Strings kOldQuests = {"Ann", " 1 ", " 2 ", " 20 ",
                              "Ann", " 1 ", " 2 ", " 20 "};
  struct Case {
    std::string days, flag;
    Strings quests;
  };
  for (const Case& c : std::vector<Case>{
           {" 12 ", "Y", Repeat({"Bob", " 10 ", " 20 ", " 12 "}, 2)},
           {" 20 ",
            "Y",
            {"Bob", " 10 ", " 20 ", " 20 ", "Ann", " 1 ", " 2 ", " 20 "}},
           {" 12 ", "y", kOldQuests},
           {" 12 ", "N", kOldQuests},
           {" 12 ", "Yes", kOldQuests},
           {" 12 ", "", kOldQuests},
       }) {
    // Each case starts over from ten unused places and two old quest records of 20 days, so the
    // cases do not depend on one another.
    WriteFile("score.fil", Lines(Join({Repeat(kEmptyEntry, 10), kOldQuests})));
    WriteFile("end.fil", EndFile("Bob", c.days, c.flag));
    ASSERT_EQ(RunProgram("zwscore").status, 0);
    EXPECT_EQ(ReadFile("score.fil"), Lines(Join({kTopTen, c.quests})))
        << c.days << c.flag;
    EXPECT_FALSE(fs::exists("end.fil"));
  }
}

TEST_F(ZwscoreTest, NoQuestYetAndNoPlayers) {
  for (const auto& entry : fs::directory_iterator(".")) {
    if (entry.path().extension() == ".plr") fs::remove(entry.path());
  }
  WriteFile("end.fil", EndFile("Bob", " 17 ", "N"));
  ASSERT_EQ(RunProgram("zwscore").status, 0);
  // Matching the first score file shows that its top ten is ten unused places and that its quest
  // records survive a flag other than "Y".
  EXPECT_EQ(ReadFile("score.fil"), FirstScoreFile());
  EXPECT_EQ(ReadFile("score.txt"), Lines(Join({{kHeader, " ", kHeading, kRule},
                                               Strings(10, kEmptyLine),
                                               {" ", kNoQuest, B(43)}})));
}

TEST_F(ZwscoreTest, ANameWithACommaShiftsTheFieldsReadBack) {
  for (const auto& entry : fs::directory_iterator(".")) {
    if (entry.path().extension() == ".plr") fs::remove(entry.path());
  }
  WriteFile("1.plr", PlayerFile("\"Doe, J\"", 4, 100, 6));
  WriteFile("end.fil", EndFile("Bob", " 17 ", "N"));
  ASSERT_EQ(RunProgram("zwscore").status, 0);
  // The quoted name is stored without its quotes, comma included. The quest records stay as first
  // shipped because the flag is "N".
  EXPECT_EQ(ReadFile("score.fil"),
            Lines(Join({{"Doe, J", " 100 ", " 4 ", " 6 "},
                        Repeat(kEmptyEntry, 9),
                        Repeat(kEmptyEntry, 1),
                        {"None", " 0 ", " 0 ", " 1E+30 "}})));
  // Read back, "Doe" and " J" are two fields: every later field moves one
  // place, so the next name is the days line of the entry before.
  std::string bulletin = ReadFile("score.txt");
  // The trace of the shifted read: the name is "Doe", the score field " J" gives 0, the field
  // holding 100 shows as "00" in its two-character column, and the days field holds 4. The
  // expected text is 73 characters long, which is 3+17+9+6+1+20+2+11+3+1.
  EXPECT_EQ(
      bulletin.substr(bulletin.find("Doe"), 73),
      "Doe" + B(17) + B(9) + B(6) + "0" + B(20) + "00" + B(11) + B(3) + "4");
  EXPECT_NE(bulletin.find("\r\n6" + B(19) + B(9) + B(6) + "0"),
            std::string::npos);
}

TEST_F(ZwscoreTest, ARoundWithoutCandidateWritesAnEmptyPlace) {
  // Forty-five players at -1 or below (-1, -1.5, -2, ...): only five
  // entries can win a round.
  for (int slot = 1; slot <= 50; ++slot) {
    // Slot 1 gets -1, slot 2 gets -1.5, and so on down to -23 for slot 45. Slots 46 to 50 score 0,
    // so no file has a score above zero.
    WriteFile(std::to_string(slot) + ".plr",
              slot <= 45 ? PlayerFile("Low", 1, -0.5f - 0.5f * slot, 1)
                         : PlayerFile("Zero", 1, 0, 1));
  }
  ASSERT_EQ(RunProgram("zwscore").status, 0);
  // Every place stays unused. SetUp's quest-end file is still present, so both quest records
  // become that 17-day quest.
  EXPECT_EQ(ReadFile("score.fil"),
            Lines(Join({Repeat(kEmptyEntry, 10),
                        Repeat({"Bob", " 10 ", " 20 ", " 17 "}, 2)})));
}

// One way of making a run fail. arrange changes the directory after SetUp. It is a plain function
// pointer, so the lambdas given for it cannot capture anything. report is the exact standard
// output the failure must give.
struct FailureCase {
  const char* what;
  void (*arrange)();
  std::string report;
};

TEST_F(ZwscoreTest, FailuresReportAndLeaveTheFilesAsTheyWere) {
  std::vector<FailureCase> cases = {
      {"missing score.fil", [] { fs::remove("score.fil"); },
       ReportAt("ZWSCORE", "File not found", 4, 1)},
      {"short score.fil",
       [] {
         // score.fil is left one line short of its twelve four-line entries (ten places and two
         // quest records): the twelfth entry lacks its last line.
         WriteFile("score.fil",
                   Lines(Repeat(kEmptyEntry, 11)) + "None\r\n 0 \r\n 0 \r\n");
       },
       ReportAt("ZWSCORE", "Input past end of file", 4, 48)},
      {"short end.fil",
       [] {
         // Seven lines, one fewer than EndFile writes, so the last read runs past the end of the
         // file.
         WriteFile("end.fil", Lines({"Bob", "1", "2", "3", "x", "Y", "a"}));
       },
       ReportAt("ZWSCORE", "Input past end of file", 6, 9)},
      {"read-only score.fil", [] { MakeReadOnly("score.fil"); },
       ReportAt("ZWSCORE", "Path/File access error", 9, 1)},
  };
  for (const FailureCase& c : cases) {
    // Each case gets a fresh directory. SetUp is called by hand so that every case starts from the
    // same game files.
    ScopedTempDir dir;
    SetUp();
    c.arrange();
    // A missing score.fil counts as "", which keeps the comparison after the run valid for the
    // missing-file case.
    std::string score_before =
        fs::exists("score.fil") ? ReadFile("score.fil") : "";
    Outcome o = RunProgram("zwscore");
    EXPECT_EQ(o.status, 255) << c.what;
    EXPECT_EQ(o.out, c.report) << c.what;
    // On every failure the quest-end file is still there, so the quest has not been taken in and a
    // later run can count it.
    EXPECT_TRUE(fs::exists("end.fil")) << c.what;
    EXPECT_FALSE(fs::exists("score.txt")) << c.what;
    EXPECT_EQ(fs::exists("score.fil") ? ReadFile("score.fil") : "",
              score_before)
        << c.what;
    // score.new holds what was written: nothing when score.fil is missing
    // (the run makes nothing then), the ten top-ten entries, or the
    // complete file once closed in step 8; readable by its owner alone
    // until then.
    if (std::string(c.what) == "missing score.fil") {
      EXPECT_FALSE(fs::exists("score.new")) << c.what;
    } else if (std::string(c.what) == "read-only score.fil") {
      EXPECT_EQ(
          ReadFile("score.new"),
          Lines(Join({kTopTen, Repeat({"Bob", " 10 ", " 20 ", " 17 "}, 2)})))
          << c.what;
    } else {
      EXPECT_EQ(ReadFile("score.new"), Lines(kTopTen)) << c.what;
      // (wine keeps a file's rights apart from the mode it shows Linux.)
      if (!WindowsPrograms()) {
        // Only the permission bits are compared, and they must be 0600.
        EXPECT_EQ(fs::status("score.new").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << c.what;
      }
    }
  }
}

TEST_F(ZwscoreTest, ShortPlayerFileStopsBeforeAnythingIsWritten) {
  // Four lines, too few for a player file, so reading it runs past its end.
  WriteFile("3.plr", Lines({"1", "Short", "1", "2"}));
  Outcome o = RunProgram("zwscore");
  EXPECT_EQ(o.status, 255);
  EXPECT_EQ(o.out.substr(0, 34), "\nInput past end of file in line 1 ");
  EXPECT_FALSE(fs::exists("score.new"));
  EXPECT_EQ(ReadFile("score.fil"), FirstScoreFile());
}

// The wrapper makes renaming onto score.txt fail with a full disk, after score.fil already holds
// the quest.
TEST_F(ZwscoreTest, FullDiskThenARepeatedRunGivesTheSameFiles) {
  // The bulletin cannot take its name: the board keeps the one it had.
  WriteFile("score.txt", "old bulletin\r\n");
  Outcome o =
      RunProgram("zwscore", {.wrapper = DiskFullAtRenameTo("score.txt")});
  EXPECT_EQ(o.status, 255);
  EXPECT_EQ(o.out, ReportAt("ZWSCORE", "Disk full", 15, 2));
  // The file named, in the system's words, and what is kept.
  const std::string kKept = "; the old score.txt is kept\n";
  // The error line ends with the sentence about what is kept. What comes before it must be a
  // system error line for ENOSPC that names score.txt.
  EXPECT_TRUE(o.err.ends_with(kKept)) << o.err;
  EXPECT_TRUE(IsSystemLine(o.err.substr(0, o.err.size() - kKept.size()) + "\n",
                           "zwscore: score.txt: ", ENOSPC))
      << o.err;
  EXPECT_EQ(ReadFile("score.txt"), "old bulletin\r\n");
  // The quest is in score.fil, and its quest-end file waits as taken.fil.
  EXPECT_FALSE(fs::exists("end.fil"));
  // taken.fil and counted.fil record that the quest was taken in, so the next run can complete the
  // job without counting the quest a second time.
  EXPECT_TRUE(fs::exists("taken.fil") && fs::exists("counted.fil"));
  EXPECT_FALSE(fs::exists("score.new"));
  std::string after_first = ReadFile("score.fil");

  // The rerun has no fault. It must leave score.fil byte for byte as the failed run left it, write
  // the bulletin, and remove the quest-end file and its count.
  ASSERT_EQ(RunProgram("zwscore").status, 0);
  EXPECT_EQ(ReadFile("score.fil"), after_first);
  EXPECT_EQ(ReadFile("score.fil"),
            Lines(Join({kTopTen, Repeat({"Bob", " 10 ", " 20 ", " 17 "}, 2)})));
  EXPECT_EQ(ReadFile("score.txt"),
            Bulletin(B(19) + "Last Quest Completed by: Bob in:  17 days.",
                     B(17) + "Quickest Quest Completed by: Bob in:  17 days."));
  EXPECT_FALSE(fs::exists("end.fil") || fs::exists("taken.fil") ||
               fs::exists("counted.fil"));
}

// Names are matched without regard to case, and the existing names are kept. The run writes
// SCORE.FIL without creating a lowercase score.fil, and it removes End.Fil under that name.
TEST_F(ZwscoreTest, FileNamesAreFoundWhateverTheirCase) {
  fs::rename("score.fil", "SCORE.FIL");
  fs::rename("end.fil", "End.Fil");
  fs::rename("2.plr", "2.PLR");
  ASSERT_EQ(RunProgram("zwscore").status, 0);
  EXPECT_EQ(ReadFile("SCORE.FIL"),
            Lines(Join({kTopTen, Repeat({"Bob", " 10 ", " 20 ", " 17 "}, 2)})));
  EXPECT_FALSE(fs::exists("score.fil"));
  EXPECT_FALSE(fs::exists("End.Fil"));
}

TEST(FirstScoreFile, TheTestsUseTheOneShippedInData) {
  // Ties the harness's FirstScoreFile to the file shipped in data, so the expectations above also
  // hold for the real first file.
  EXPECT_EQ(ReadFile(ZW_SOURCE_DIR "/data/score.fil"), FirstScoreFile());
}

TEST_F(ZwscoreTest, CommandLine) {
  Outcome help = RunProgram("zwscore", {.args = {"--help"}});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: zwscore"), std::string::npos);
  Outcome version = RunProgram("zwscore", {.args = {"--version"}});
  EXPECT_EQ(version.status, 0);
  // rfind with position 0 can only match at the start, so this checks that the version text begins
  // with "zwscore ".
  EXPECT_EQ(version.out.rfind("zwscore ", 0), 0u);
  Outcome bad = RunProgram("zwscore", {.args = {"now"}});
  // An unknown argument gives status 2 with nothing on standard output. It does no work: the
  // quest-end file stays, and no score.new is made.
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "zwscore: unexpected argument 'now'; usage: " +
                         UsageOf("zwscore") + "\n");
  EXPECT_TRUE(fs::exists("end.fil"));
  EXPECT_FALSE(fs::exists("score.new"));
}

TEST_F(ZwscoreTest, ABreakLeavesNoHalfFile) {
  // The slow reads and the timing of the signal are done through strace, so without strace the
  // test cannot run.
  if (!HaveStrace()) GTEST_SKIP() << "strace is missing";
  // The expected statuses are 128 plus the signal number: 2 for SIGINT and 15 for SIGTERM.
  for (auto [signal, status] : {std::pair{SIGINT, 130}, {SIGTERM, 143}}) {
    // 5.plr is not among SetUp's files. Waiting on it stops the run among the player files, before
    // score.new is made.
    for (const char* waiting_on : {"5.plr", "end.fil"}) {
      ScopedTempDir dir;
      SetUp();
      EndlessFile(waiting_on);
      // A break ends a read that would take long at once.
      Outcome o = RunProgram("zwscore", {.wrapper = SlowReads(waiting_on),
                                         .signal = signal,
                                         .signal_at = waiting_on});
      EXPECT_EQ(o.status, status) << waiting_on;
      EXPECT_EQ(o.out, "*Break*\n") << waiting_on;
      // score.new keeps what was written when the break came: nothing yet
      // at a player file, the ten top-ten entries at the quest-end file.
      if (std::string(waiting_on) == "end.fil") {
        EXPECT_EQ(ReadFile("score.new"), Lines(kTopTen));
      } else {
        EXPECT_FALSE(fs::exists("score.new"));
      }
      // score.fil stays as first shipped and no bulletin appears, whichever file the break came
      // at.
      EXPECT_EQ(ReadFile("score.fil"), FirstScoreFile());
      EXPECT_FALSE(fs::exists("score.txt"));
    }
  }
}

TEST_F(ZwscoreTest, ADirectoryOfAFilesNameInAnyCaseIsRefused) {
  // A directory named in capitals matches score.txt, because names are matched without regard to
  // case.
  fs::create_directory("SCORE.TXT");
  Outcome o = RunProgram("zwscore");
  EXPECT_EQ(o.status, 255);
  EXPECT_EQ(o.out, ReportAt("ZWSCORE", "Path/File access error", 10, 1));
  EXPECT_EQ(o.err, std::string("zwscore: SCORE.TXT: a ") +
                       (WindowsPrograms() ? "folder" : "directory") +
                       " has the file's name\n");
  EXPECT_FALSE(fs::exists("score.txt"));
  // The failure comes after the quest was taken in, so taken.fil is left for the next run.
  EXPECT_TRUE(fs::exists("taken.fil"));
}

}  // namespace
}  // namespace zw::e2e
