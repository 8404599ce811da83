// zwansi end to end: whole files compared byte for byte.
#include <gtest/gtest.h>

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
using Strings = std::vector<std::string>;

const std::string E = "\x1b";
const std::string kBobLine =
    "Bob" + B(17) + B(9) + B(3) + "1234" + B(20) + " 5" + B(11) + B(2) + "17";

// The coloured lines of the worked examples, CR LF included.
const std::string kHeaderAns =
    E + "[40m" + E + "[2J" + E + "[8C" + E + "[0;1;33m" + "Top Scores for " +
    E + "[37m" + "Zandorel's Warren " + E + "[33m" + "as of: " + E + "[35m" +
    "03-15-1994 " + E + "[33m" + "at: " + E + "[35m" + "21:07:45" + "\r\n";
const std::string kHeadingAns = E + "[36m" + "Character Name" + E + "[32m" +
                                B(10) + "Experience Points" + E + "[31m" +
                                B(10) + "Maze Level" + B(5) + E + "[34m" +
                                "# Days Played" + "\r\n";
const std::string kRuleAns = E + "[33m" + kRule + "\r\n";
const std::string kBobAns = E + "[36m" + "Bob" + B(17) + E + "[32m" + B(12) +
                            "1234" + B(5) + E + "[31m" + B(16) + "5" + B(8) +
                            E + "[34m" + B(11) + "17" + "\r\n";
const std::string kEmptyAns = E + "[36m" + "None" + B(16) + E + "[32m" + B(15) +
                              "0" + B(5) + E + "[31m" + B(16) + "0" + B(8) + E +
                              "[34m" + B(12) + "0" + "\r\n";
const std::string kLastBobAns =
    E + "[33m" + B(19) + "Last Quest Completed by:" + E + "[34m" + " Bob" + E +
    "[33m" + " in :" + E + "[34m" + "  17 days." + "\r\n";
const std::string kQuickestBobAns =
    E + "[32m" + B(17) + "Quickest Quest Completed by:" + E + "[36m" + " Bob" +
    E + "[32m" + " in :" + E + "[36m" + "  17 days." + "\r\n";
const std::string kNoQuestAns = E + "[35m" + B(21) +
                                "No mortal has defeated the " + E + "[31m" +
                                "DRAGON " + E + "[35m" + "yet!" + "\r\n";

std::string Repeat(const std::string& s, int n) {
  std::string all;
  for (int i = 0; i < n; ++i) all += s;
  return all;
}

Strings BulletinLines(const std::string& last, const std::string& quickest) {
  Strings lines = {
      B(8) + "Top Scores for Zandorel's Warren as of: 03-15-1994 at: 21:07:45",
      " ", kHeading, kRule, kBobLine};
  for (int i = 0; i < 9; ++i) lines.push_back(kEmptyLine);
  lines.insert(lines.end(), {" ", last, quickest});
  return lines;
}

const std::string kLastBob =
    B(19) + "Last Quest Completed by: Bob in:  17 days.";
const std::string kQuickestBob =
    B(17) + "Quickest Quest Completed by: Bob in:  17 days.";
const std::string kNoQuest = B(21) + "No mortal has defeated the DRAGON yet!";

std::string FixedPartAns() {
  return kHeaderAns + " \r\n" + kHeadingAns + kRuleAns + kBobAns +
         Repeat(kEmptyAns, 9) + " \r\n";
}

TEST(Zwansi, WorkedExamplesByteForByte) {
  EXPECT_EQ(kHeaderAns.size(), 112u);
  EXPECT_EQ(kHeadingAns.size(), 101u);
  EXPECT_EQ(kRuleAns.size(), 86u);
  EXPECT_EQ(kBobAns.size(), 101u);
  EXPECT_EQ(kEmptyAns.size(), 101u);
  EXPECT_EQ(kLastBobAns.size(), 84u);
  EXPECT_EQ(kQuickestBobAns.size(), 86u);
  EXPECT_EQ(kNoQuestAns.size(), 76u);

  struct Case {
    Strings bulletin;
    std::string ans_tail;
  };
  for (const Case& c : std::vector<Case>{
           {BulletinLines(kLastBob, kQuickestBob),
            kLastBobAns + kQuickestBobAns},
           {BulletinLines(kNoQuest, B(43)), kNoQuestAns + B(43) + "\r\n"},
           // After the no-quest line, line 17 is copied whatever it holds.
           {BulletinLines(kNoQuest, kQuickestBob),
            kNoQuestAns + kQuickestBob + "\r\n"},
           // A named last quest above a blank quickest-quest line.
           {BulletinLines(kLastBob, B(43)),
            kLastBobAns + E + "[32m" + B(43) + "\r\n"},
       }) {
    ScopedTempDir dir;
    WriteFile("score.txt", Lines(c.bulletin));
    WriteFile("score.ans", std::string(9000, 'x'));  // longer than the new file
    Outcome o = RunProgram("zwansi");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(ReadFile("score.ans"), FixedPartAns() + c.ans_tail);
  }
}

TEST(Zwansi, ExtraLinesAreNotReadAndCtrlZEndsTheBulletin) {
  ScopedTempDir dir;
  std::string bulletin = Lines(BulletinLines(kLastBob, kQuickestBob));
  WriteFile("score.txt", bulletin + "line 18\r\n\x1a more");
  ASSERT_EQ(RunProgram("zwansi").status, 0);
  EXPECT_EQ(ReadFile("score.ans"),
            FixedPartAns() + kLastBobAns + kQuickestBobAns);

  // A Ctrl-Z inside line 17: the line ends there, nothing after it is read.
  WriteFile("score.txt",
            bulletin.substr(0, bulletin.size() - 6) + "\x1a" + "junk\r\n");
  ASSERT_EQ(RunProgram("zwansi").status, 0);
  EXPECT_EQ(ReadFile("score.ans"),
            FixedPartAns() + kLastBobAns + E + "[32m" + B(17) +
                "Quickest Quest Completed by:" + E + "[36m" + " Bob" + E +
                "[32m" + " in :" + E + "[36m" + "  17 d" + "\r\n");
}

TEST(Zwansi, FailuresReportWithStatus255AndLeaveTheColourBulletin) {
  // The board keeps showing the colour bulletin it had, byte for byte, and
  // one that was missing stays missing.
  struct Case {
    std::string what;
    std::optional<std::string> bulletin;  // score.txt
    std::function<void()> arrange;
    std::vector<std::string> wrapper;
    std::string report;
  };
  Strings cut = BulletinLines(kLastBob, kQuickestBob);
  cut.pop_back();
  Strings cut_no_quest = BulletinLines(kNoQuest, B(43));
  cut_no_quest.pop_back();
  const std::string whole = Lines(BulletinLines(kLastBob, kQuickestBob));
  const std::string kEof =
      "\nInput past end of file in module ZWANSI   at address ";
  for (const Case& c : std::vector<Case>{
           {"no score.txt",
            std::nullopt,
            [] {},
            {},
            "\nFile not found in module ZWANSI   at address 0001:0001\n"},
           {"16 lines", Lines(cut), [] {}, {}, kEof + "0009:0003\n"},
           {"16 lines, no quest",
            Lines(cut_no_quest),
            [] {},
            {},
            kEof + "0009:0003\n"},
           {"empty score.txt", "", [] {}, {}, kEof + "0003:0001\n"},
           {"read-only score.ans",
            whole,
            [] {
              if (fs::exists("score.ans")) MakeReadOnly("score.ans");
            },
            {},
            "\nPath/File access error in module ZWANSI   at address "
            "0002:0001\n"},
           {"full disk", whole, [] {}, DiskFullAtRename(1),
            "\nDisk full in module ZWANSI   at address 000A:0003\n"},
       }) {
    for (bool old_bulletin : {true, false}) {
      if (!c.wrapper.empty() && WindowsPrograms()) continue;
      ScopedTempDir dir;
      if (c.bulletin) WriteFile("score.txt", *c.bulletin);
      if (old_bulletin) WriteFile("score.ans", "old colour bulletin\r\n");
      c.arrange();
      if (!old_bulletin && c.what == "read-only score.ans") continue;
      Outcome o = RunProgram("zwansi", {.wrapper = c.wrapper});
      EXPECT_EQ(o.status, 255) << c.what;
      EXPECT_EQ(o.out, c.report) << c.what;
      if (old_bulletin) {
        EXPECT_EQ(ReadFile("score.ans"), "old colour bulletin\r\n") << c.what;
      } else {
        EXPECT_FALSE(fs::exists("score.ans")) << c.what;
      }
      for (const auto& e : fs::directory_iterator(".")) {
        EXPECT_FALSE(e.path().filename().string().starts_with(".zw-"))
            << c.what;
      }
    }
  }
}

TEST(Zwansi, ConvertsWhatZwscoreWrote) {
  ScopedTempDir dir;
  WriteFile("1.plr", PlayerFile("Bob", 5, 1234, 17));
  WriteFile("score.fil", FirstScoreFile());
  WriteFile("end.fil", Lines({"Bob", "1", "2", "17", "x", "Y", "a", "b"}));
  ASSERT_EQ(RunProgram("zwscore", {.clock = "1994-03-15 21:07:45"}).status, 0);
  ASSERT_EQ(RunProgram("zwansi").status, 0);
  EXPECT_EQ(ReadFile("score.ans"),
            FixedPartAns() + kLastBobAns + kQuickestBobAns);
}

TEST(Zwansi, CommandLineTouchesNoFile) {
  ScopedTempDir dir;
  Outcome bad = RunProgram("zwansi", {.args = {"-x"}});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "zwansi: unexpected argument '-x'; usage: " +
                         UsageOf("zwansi") + "\n");
  EXPECT_EQ(RunProgram("zwansi", {.args = {"--help"}}).status, 0);
  EXPECT_TRUE(fs::is_empty("."));
}

}  // namespace
}  // namespace zw::e2e
