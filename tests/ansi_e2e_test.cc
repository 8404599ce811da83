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

// E is the escape byte that opens every colour sequence in the expected colour bulletin.
const std::string E = "\x1b";
// The plain top-ten line for Bob as it stands in score.txt; its first 20 characters are the name
// field, which NamesOnThePageAreOnlyText swaps for each test name while keeping the rest of this
// line.
const std::string kBobLine =
    "Bob" + B(17) + B(9) + B(3) + "1234" + B(20) + " 5" + B(11) + B(2) + "17";

// The coloured lines of the worked examples, CR LF included.
const std::string kHeaderAns =
    E + "[40m" + E + "[2J" + E + "[8C" + E + "[0;1;33m" + "Top Scores for " +
    E + "[37m" + "Zandorel's Warren " + E + "[33m" + "as of: " + E + "[35m" +
    "03-15-1994 " + E + "[33m" + "at: " + E + "[35m" + "21:07:45" + "\r\n";
// The heading line in colour: each column title gets its own sequence, and the whole line, CR LF
// included, must be 101 bytes.
const std::string kHeadingAns = E + "[36m" + "Character Name" + E + "[32m" +
                                B(10) + "Experience Points" + E + "[31m" +
                                B(10) + "Maze Level" + B(5) + E + "[34m" +
                                "# Days Played" + "\r\n";
const std::string kRuleAns = E + "[33m" + kRule + "\r\n";
// Bob's row in colour: each field gets its own sequence, and the blanks around the numbers are
// split differently from kBobLine because each sequence sits in front of its field.
const std::string kBobAns = E + "[36m" + "Bob" + B(17) + E + "[32m" + B(12) +
                            "1234" + B(5) + E + "[31m" + B(16) + "5" + B(8) +
                            E + "[34m" + B(11) + "17" + "\r\n";
// The colour form of an empty top-ten slot, "None" with zeros in every column; FixedPartAns
// repeats it for the nine slots under Bob.
const std::string kEmptyAns = E + "[36m" + "None" + B(16) + E + "[32m" + B(15) +
                              "0" + B(5) + E + "[31m" + B(16) + "0" + B(8) + E +
                              "[34m" + B(12) + "0" + "\r\n";
// Unlike the plain kLastBob, the colour line has a blank before the colon (" in :"), so the
// conversion does not just wrap the plain text in colours.
const std::string kLastBobAns =
    E + "[33m" + B(19) + "Last Quest Completed by:" + E + "[34m" + " Bob" + E +
    "[33m" + " in :" + E + "[34m" + "  17 days." + "\r\n";
const std::string kQuickestBobAns =
    E + "[32m" + B(17) + "Quickest Quest Completed by:" + E + "[36m" + " Bob" +
    E + "[32m" + " in :" + E + "[36m" + "  17 days." + "\r\n";
const std::string kNoQuestAns = E + "[35m" + B(21) +
                                "No mortal has defeated the " + E + "[31m" +
                                "DRAGON " + E + "[35m" + "yet!" + "\r\n";

// Concatenates n copies of s; any n of zero or less gives an empty string.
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

// Each case writes a bulletin and checks that score.ans is exactly the fixed part followed by that
// case's tail.
TEST(Zwansi, WorkedExamplesByteForByte) {
  // The byte counts pin each coloured line, so a padding change shows up here before the
  // whole-file comparison.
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
    // Prefilling score.ans with 9000 bytes, more than the roughly 1.5 KB new file, shows the old
    // file is replaced whole and not overwritten in place with its tail left behind.
    WriteFile("score.ans", std::string(9000, 'x'));  // longer than the new file
    Outcome o = RunProgram("zwansi");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(ReadFile("score.ans"), FixedPartAns() + c.ans_tail);
  }
}

// Lines after the 17th are not read, and a Ctrl-Z byte (0x1a) ends the input wherever it falls.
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

// Each failure must exit with 255 and print, on standard output, a report naming the error, module
// ZWANSI and an address that differs from case to case.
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
  // Dropping the last line leaves a 16-line bulletin, which must fail with the same input-past-end
  // report as the no-quest variant.
  Strings cut = BulletinLines(kLastBob, kQuickestBob);
  cut.pop_back();
  Strings cut_no_quest = BulletinLines(kNoQuest, B(43));
  cut_no_quest.pop_back();
  const std::string whole = Lines(BulletinLines(kLastBob, kQuickestBob));
  // Only the address after this prefix tells the end-of-file cases apart: an empty score.txt fails
  // at 0003:0001, and a 16-line one at 0009:0003.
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
           {"full disk", whole, [] {}, DiskFullAtRenameTo("score.ans"),
            "\nDisk full in module ZWANSI   at address 000A:0003\n"},
       }) {
    // Every case runs twice, once with an old score.ans and once without one, so both "kept byte
    // for byte" and "stays missing" are checked.
    for (bool old_bulletin : {true, false}) {
      // Cases that need a wrapper are skipped when the programs under test are Windows ones.
      if (!c.wrapper.empty() && WindowsPrograms()) continue;
      ScopedTempDir dir;
      if (c.bulletin) WriteFile("score.txt", *c.bulletin);
      if (old_bulletin) WriteFile("score.ans", "old colour bulletin\r\n");
      c.arrange();
      // Without an old bulletin there is no score.ans to make read-only, so that pairing is not
      // run.
      if (!old_bulletin && c.what == "read-only score.ans") continue;
      Outcome o = RunProgram("zwansi", {.wrapper = c.wrapper});
      EXPECT_EQ(o.status, 255) << c.what;
      EXPECT_EQ(o.out, c.report) << c.what;
      if (old_bulletin) {
        EXPECT_EQ(ReadFile("score.ans"), "old colour bulletin\r\n") << c.what;
      } else {
        EXPECT_FALSE(fs::exists("score.ans")) << c.what;
      }
      // A failed run must leave no file whose name starts with ".zw-" in the directory.
      for (const auto& e : fs::directory_iterator(".")) {
        EXPECT_FALSE(e.path().filename().string().starts_with(".zw-"))
            << c.what;
      }
    }
  }
}

// score.ans is built in two steps, first by zwscore from a player file and a quest-end file with
// the clock set to the header's time, then by zwansi, and must equal the worked example.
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

// The web page of --html.

// The content of a page's <pre>.
std::string Pre(const std::string& page) {
  // Takes everything between the first <pre> and the last </pre>; 5 is the length of "<pre>", and
  // if either tag is missing the result is empty.
  size_t start = page.find("<pre>");
  size_t end = page.rfind("</pre>");
  if (start == std::string::npos || end == std::string::npos) return {};
  return page.substr(start + 5, end - start - 5);
}

// A run without --html must not create score.htm; with --html it replaces the old page with the
// fixture's bytes and leaves score.ans exactly as the plain run wrote it.
TEST(Zwansi, ThePageOfTheSampleByteForByte) {
  ScopedTempDir dir;
  for (const auto& e : fs::directory_iterator(ZW_SOURCE_DIR "/sample")) {
    fs::copy_file(e.path(), e.path().filename());
  }
  ASSERT_EQ(RunProgram("zwscore", {.clock = "2026-12-12 22:00:00"}).status, 0);
  ASSERT_EQ(RunProgram("zwansi").status, 0);
  const std::string ans = ReadFile("score.ans");
  EXPECT_FALSE(fs::exists("score.htm"));
  WriteFile("score.htm", "old page");
  Outcome o = RunProgram("zwansi", {.args = {"--html"}});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out + o.err, "");
  // The colour bulletin is what a run without the option writes.
  EXPECT_EQ(ReadFile("score.ans"), ans);
  EXPECT_EQ(ReadFile("score.htm"),
            ReadFile(ZW_SOURCE_DIR "/tests/fixtures/score.htm"));
}

// Each name goes into Bob's row and both quest lines; the page must show markup characters as
// references and control or high bytes as the characters the table lists.
TEST(Zwansi, NamesOnThePageAreOnlyText) {
  struct Case {
    std::string name;  // as the bulletin holds it
    std::string html;  // as the page shows it
  };
  for (const Case& c : std::vector<Case>{
           {"<img src=x onerror=alert(1)>",
            "&lt;img src=x onerror=alert(1)&gt;"},
           {"</pre><script>alert('x')</script>",
            "&lt;/pre&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
           {"Tom & \"Jerry\"", "Tom &amp; &quot;Jerry&quot;"},
           {"&lt;b&gt;", "&amp;lt;b&amp;gt;"},
           {"O'Hara", "O&#39;Hara"},
           {"\x80\x81\x82\x92r\xE1", "ÇüéÆrß"},
           {"\xDB\xB2\xB1\xB0 \xFF!", "█▓▒░ \u00A0!"},
           {"\x01\x02\x03\x1b[31m\x07\x7F", "☺☻♥←[31m•⌂"},
           {"A\nB\tC\x0C", "A◙B○C♀"},
       }) {
    ScopedTempDir dir;
    Strings lines = BulletinLines(
        B(19) + "Last Quest Completed by: " + c.name + " in:  17 days.",
        B(17) + "Quickest Quest Completed by: " + c.name + " in:  17 days.");
    lines[4] = (c.name + B(20)).substr(0, 20) + kBobLine.substr(20);
    WriteFile("score.txt", Lines(lines));
    ASSERT_EQ(RunProgram("zwansi").status, 0) << c.html;
    const std::string ans = ReadFile("score.ans");
    Outcome o = RunProgram("zwansi", {.args = {"--html"}});
    ASSERT_EQ(o.status, 0) << c.html << o.out << o.err;
    EXPECT_EQ(ReadFile("score.ans"), ans) << c.html;
    std::string pre = Pre(ReadFile("score.htm"));
    // Each quest line's name must appear, escaped, inside its own span, directly followed by the
    // span holding " in :".
    EXPECT_NE(pre.find("<span class=\"cc\"> " + c.html +
                       "</span><span class=\"cb\"> in :</span>"),
              std::string::npos)
        << c.html << "\n"
        << pre;
    EXPECT_NE(pre.find("<span class=\"ce\"> " + c.html +
                       "</span><span class=\"ca\"> in :</span>"),
              std::string::npos)
        << c.html;
    // Beside the page's own spans, only text: no markup, no control
    // character, and each & a character reference.
    std::string text = pre;
    // Stripping the page's own spans, CR LF and the five allowed references leaves only the text
    // the names produced; the loop after it then checks that text.
    for (const std::string tag : {"<span class=\"c0\">",
                                  "<span class=\"c1\">",
                                  "<span class=\"c2\">",
                                  "<span class=\"c3\">",
                                  "<span class=\"c4\">",
                                  "<span class=\"c5\">",
                                  "<span class=\"c6\">",
                                  "<span class=\"c7\">",
                                  "<span class=\"c8\">",
                                  "<span class=\"c9\">",
                                  "<span class=\"ca\">",
                                  "<span class=\"cb\">",
                                  "<span class=\"cc\">",
                                  "<span class=\"cd\">",
                                  "<span class=\"ce\">",
                                  "<span class=\"cf\">",
                                  "</span>",
                                  "\r\n",
                                  "&amp;",
                                  "&lt;",
                                  "&gt;",
                                  "&quot;",
                                  "&#39;"}) {
      // Searching again after each erase removes every occurrence of the tag, including any that
      // two erased neighbours would otherwise hide.
      for (size_t at; (at = text.find(tag)) != std::string::npos;) {
        text.erase(at, tag.size());
      }
    }
    // What remains may hold no byte below 0x20, no 0x7F and none of < > " ' &; a raw & there means
    // an unescaped ampersand reached the page.
    for (char ch : text) {
      EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F &&
                  std::string_view("<>\"'&").find(ch) == std::string::npos)
          << c.html << ": " << int{static_cast<unsigned char>(ch)};
    }
  }
}

// Every case fails while writing the page, after score.ans is already written.
TEST(Zwansi, AFailureOnThePageKeepsTheNewColourBulletin) {
  // The page is judged only once the colour bulletin is in place: the board
  // has its new colour bulletin, and the page it had, byte for byte (none
  // when it had none).
  const std::string kNewAns = FixedPartAns() + kLastBobAns + kQuickestBobAns;
  const std::string kAccess =
      "\nPath/File access error in module ZWANSI   at address 000B:0001\n";
  struct Case {
    std::string what;
    std::function<void()> arrange;
    std::vector<std::string> wrapper;
    std::string report;
    std::string error;            // the start of the line on standard error
    // Which starting states a case runs in: true stands for an old score.htm being present, false
    // for none.
    std::vector<bool> old_pages;  // with an old score.htm, without one
  };
  for (const Case& c : std::vector<Case>{
           {"read-only score.htm",
            [] { MakeReadOnly("score.htm"); },
            {},
            kAccess,
            "score.htm: the file is read-only",
            {true}},
           {"a directory SCORE.HTM",
            [] { fs::create_directory("SCORE.HTM"); },
            {},
            kAccess,
            "SCORE.HTM: ",
            {false}},
           {"two spellings",
            [] { WriteFile("Score.Htm", "another page"); },
            {},
            kAccess,
            "",
            {true}},
           {"full disk",
            [] {},
            DiskFullAtRenameTo("score.htm"),
            "\nDisk full in module ZWANSI   at address 000B:0004\n",
            "score.htm: ",
            {true, false}},
       }) {
    for (bool old_page : c.old_pages) {
      // Windows holds no two spellings of one name, and wine makes the
      // renames of a run in its server, out of the wrapper's reach.
      if ((!c.wrapper.empty() || c.what == "two spellings") &&
          WindowsPrograms()) {
        continue;
      }
      ScopedTempDir dir;
      WriteFile("score.txt", Lines(BulletinLines(kLastBob, kQuickestBob)));
      WriteFile("score.ans", "old colour bulletin\r\n");
      if (old_page) WriteFile("score.htm", "old page\r\n");
      c.arrange();
      std::string what = c.what + (old_page ? ", old page" : ", no page");
      // Both snapshots drop score.ans before they are compared, so every other file, old page
      // included, must be unchanged while score.ans must be the new bulletin.
      Snapshot before = TakeSnapshot();
      Outcome o =
          RunProgram("zwansi", {.args = {"--html"}, .wrapper = c.wrapper});
      EXPECT_EQ(o.status, 255) << what;
      EXPECT_EQ(o.out, c.report) << what;
      EXPECT_TRUE(o.err.starts_with("zwansi: " + c.error)) << what << o.err;
      Snapshot after = TakeSnapshot();
      EXPECT_EQ(after["score.ans"], kNewAns) << what;
      before.erase("score.ans");
      after.erase("score.ans");
      EXPECT_EQ(after, before) << what << Differences(before, after);
    }
  }
}

// Bad arguments give status 2 and a usage line on standard error, --help gives 0, and --html given
// twice is rejected like any unknown argument; the directory must still be empty at the end.
TEST(Zwansi, CommandLineTouchesNoFile) {
  ScopedTempDir dir;
  Outcome bad = RunProgram("zwansi", {.args = {"-x"}});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "zwansi: unexpected argument '-x'; usage: " +
                         UsageOf("zwansi") + "\n");
  EXPECT_EQ(RunProgram("zwansi", {.args = {"--help"}}).status, 0);
  Outcome twice = RunProgram("zwansi", {.args = {"--html", "--html"}});
  EXPECT_EQ(twice.status, 2);
  EXPECT_EQ(twice.err, "zwansi: unexpected argument '--html'; usage: " +
                           UsageOf("zwansi") + "\n");
  EXPECT_TRUE(fs::is_empty("."));
}

}  // namespace
}  // namespace zw::e2e
