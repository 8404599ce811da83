/*
 * Checks the colouring against whole bulletin lines by comparing the exact bytes written, with ESC
 * spelled as E. Fixed lines go through Ends, which reads them as the run does and keeps only their
 * ends; the quest lines go through a ColonScan first. The cases cover short and empty lines, very
 * long lines, colons out of place, and a scan carried from one line to the next.
 */
#include "colouring.h"

#include <gtest/gtest.h>

namespace zw::ansi {
namespace {

// The ESC byte, so an expected sequence such as yellow reads as E + "[33m".
const std::string E = "\x1b";
std::string B(size_t n) { return std::string(n, ' '); }

// The bytes of a coloured line in the colour bulletin.
std::string Text(const Painted& line) {
  std::string text;
  for (std::string_view p : AnsiPieces(line)) text += p;
  return text;
}

// What the run reads of a fixed line: its ends.
LineEnds Ends(const std::string& line) {
  // The line gets its CR LF so that it reads as one whole line, of which only the first kHeadShown
  // and last kTailShown characters are kept.
  std::string bytes = line + "\r\n";
  StringSource in(bytes);
  return ReadLineEnds(in, kHeadShown, kTailShown);
}

std::string Header(const std::string& line) {
  return Text(ColourHeader(Ends(line)));
}
std::string ScoreLine(const std::string& line) {
  return Text(ColourScoreLine(Ends(line)));
}

TEST(ColonScan, FindsTheLastAndTheLabelColon) {
  struct Case {
    std::string line;
    int last, label;
  };
  // In the first line the colons are at columns 19 + 24 = 43 and 19 + 32 = 51.
  for (const Case& c : std::vector<Case>{
           {B(19) + "Last Quest Completed by: Bob in:  17 days.", 51, 43},
           {B(17) + "Quickest Quest Completed by: Bob in:  17 days.", 53, 45},
           {"no colon", 0, 0},
           {"one: colon", 4, 1},
           {":x:", 3, 1},  // the second colon in column 1
           {"a:b:c:d", 6, 4},
       }) {
    ColonScan scan;
    scan.Scan(c.line);
    EXPECT_EQ(scan.last_colon, c.last) << c.line;
    EXPECT_EQ(scan.label_colon, c.label) << c.line;
  }
  // The first scan leaves 8 and 4; the colonless line resets only the label colon.
  ColonScan carried;
  carried.Scan("abc:def:");
  carried.Scan("none here");
  EXPECT_EQ(carried.last_colon, 8);
  EXPECT_EQ(carried.label_colon, 0);
}

std::string Quest(const std::string& line, const char* label,
                  const char* value) {
  ColonScan scan;
  scan.Scan(line);
  return Text(ColourQuestLine(line, scan, E + label, E + value));
}

TEST(QuestLine, Cuts) {
  std::string bob = B(19) + "Last Quest Completed by: Bob in:  17 days.";
  // Name count 51 - 43 - 4 = 4 gives " Bob"; the days part is 61 - 51 = 10 characters.
  EXPECT_EQ(Quest(bob, "[33m", "[34m"),
            E + "[33m" + B(19) + "Last Quest Completed by:" + E + "[34m" +
                " Bob" + E + "[33m" + " in :" + E + "[34m" + "  17 days.");
  // A colon inside the name moves the cut.
  EXPECT_EQ(
      Quest("Last Quest Completed by: Bo:b in:  17 days.", "[33m", "[34m"),
      E + "[33m" + "Last Quest Completed by: Bo:" + E + "[34m" + "b" + E +
          "[33m" + " in :" + E + "[34m" + "  17 days.");
  // An empty name leaves a name part of one blank.
  EXPECT_EQ(Quest("Last Quest Completed by:  in:   5 days.", "[33m", "[34m"),
            E + "[33m" + "Last Quest Completed by:" + E + "[34m" + " " + E +
                "[33m" + " in :" + E + "[34m" + "   5 days.");
  // One colon: the label part is the first character.
  EXPECT_EQ(Quest("Last Quest by Bob in:  17 days.", "[33m", "[34m"),
            E + "[33m" + "L" + E + "[34m" + "ast Quest by Bob" + E + "[33m" +
                " in :" + E + "[34m" + "  17 days.");
}

TEST(QuestLine, ACutThatDoesNotFitKeepsTheLineWhole) {
  // No colon gives a name count of 0 - 0 - 4; "ab:cd" gives 3 - 1 - 4 = -2. Both are below 0.
  EXPECT_EQ(Quest("no colon at all", "[33m", "[34m"),
            E + "[33m" + "no colon at all");
  EXPECT_EQ(Quest("ab:cd", "[33m", "[34m"), E + "[33m" + "ab:cd");
  ColonScan scan;
  scan.Scan(B(19) + "Last Quest Completed by: Bob in:  17 days.");
  scan.Scan(B(43));  // days count 43 - 51 is below 0
  EXPECT_EQ(Text(ColourQuestLine(B(43), scan, kGreen, kCyan)),
            E + "[32m" + B(43));
}

TEST(FixedLines, HeaderShorterThanItsColumns) {
  // Every From column lies past the empty line, so only the sequences remain: 22 bytes of
  // kClearScreen and five of 5 bytes each.
  EXPECT_EQ(Header(""), E + "[40m" + E + "[2J" + E + "[8C" + E + "[0;1;33m" +
                            E + "[37m" + E + "[33m" + E + "[35m" + E + "[33m" +
                            E + "[35m");
  EXPECT_EQ(Header("").size(), 47u);  // then CR LF
  // "short" ends before column 9, so only Last(line, 8) takes it, and takes it whole.
  EXPECT_EQ(Header("short"), E + "[40m" + E + "[2J" + E + "[8C" + E +
                                 "[0;1;33m" + E + "[37m" + E + "[33m" + E +
                                 "[35m" + E + "[33m" + E + "[35m" + "short");
}

TEST(FixedLines, ShortScoreLinesRepeatTheirEnd) {
  std::string thirteen = "abcdefghijklm";
  // The 13 characters fill the name slice and are also the last 13, so they show twice; column 21
  // lies past them, so the green and red pieces are empty.
  EXPECT_EQ(ScoreLine(thirteen), E + "[36m" + thirteen + E + "[32m" + E +
                                     "[31m" + E + "[34m" + thirteen);
  std::string twenty = "abcdefghijklmnopqrst";
  EXPECT_EQ(ScoreLine(twenty), E + "[36m" + twenty + E + "[32m" + E + "[31m" +
                                   E + "[34m" + "hijklmnopqrst");
  EXPECT_TRUE(IsNoQuestLine(B(21) + "No mortal"));
  // A long line shows its columns and its last 13 characters, whatever its
  // length.
  std::string digits;
  for (int i = 0; i < 30; ++i) digits += std::to_string(i % 10);
  std::string name = "N" + B(19);
  std::string columns = B(21) + "X" + B(24) + "L";
  // 20 + 47 = 67 characters, then length - 80 dots, then 13 digits, so the line is `length` long;
  // its "L" at column 67 lies past kHeadShown and never shows.
  for (size_t length : {80u, 81u, 200u, 100000u}) {
    std::string line = name + columns + std::string(length - 67 - 13, '.') +
                       digits.substr(0, 13);
    EXPECT_EQ(ScoreLine(line), E + "[36m" + name + E + "[32m" + B(21) + E +
                                   "[31m" + "X" + B(24) + E + "[34m" +
                                   digits.substr(0, 13))
        << length;
  }
  EXPECT_FALSE(IsNoQuestLine(B(21) + "no mortal"));
  // "short" has no column 22, so From gives an empty view, not "N".
  EXPECT_FALSE(IsNoQuestLine("short"));
}

}  // namespace
}  // namespace zw::ansi
