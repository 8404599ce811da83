/*
 * Checks each bulletin line builder against exact texts built with B(n) for runs of blanks, so
 * every column width can be counted. Centred puts centring blanks in front of a text, and it
 * flattens Pieces first.
 */
#include "bulletin.h"

#include <gtest/gtest.h>

namespace zw::score {
namespace {

std::string B(size_t n) { return std::string(n, ' '); }

std::string Centred(const std::string& text) {
  return CentringBlanks(text.size()) + text;
}

std::string Text(const Pieces& p) {
  return p.head + std::string(p.middle) + p.tail;
}

std::string Centred(const Pieces& p) { return Centred(Text(p)); }

TEST(Bulletin, HeaderIsCentredTo71Columns) {
  std::string line = Centred(HeaderText("03-15-1994", "21:07:45"));
  EXPECT_EQ(
      line,
      B(8) + "Top Scores for Zandorel's Warren as of: 03-15-1994 at: 21:07:45");
  EXPECT_EQ(line.size(), 71u);
  EXPECT_EQ(kHeading.size(), 79u);
  EXPECT_EQ(kRule, std::string(79, '-'));
}

TEST(Bulletin, ScoreLines) {
  struct Case {
    std::string name;
    float experience, level, days;
    std::string line;
  };
  for (const Case& c : std::vector<Case>{
           {"Bob", 1234, 5, 17,
            "Bob" + B(17) + B(9) + B(3) + "1234" + B(20) + " 5" + B(11) + B(2) +
                "17"},
           {"None", 0, 0, 0,
            "None" + B(16) + B(9) + B(6) + "0" + B(20) + " 0" + B(11) + B(3) +
                "0"},
           {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1234567, 12, 1234,
            "ABCDEFGHIJKLMNOPQRST" + B(9) + "1234567" + B(20) + "12" + B(11) +
                "1234"},
       }) {
    EXPECT_EQ(ScoreLine(c.name, c.experience, c.level, c.days), c.line)
        << c.name;
  }
  // Each column keeps its rightmost characters: level 123 in two columns shows "23" and days 12345
  // in four show "2345". The experience -5 gets five blanks before "-5" to fill its seven columns.
  EXPECT_EQ(ScoreLine("Exactly20Characters!", -5, 123, 12345),
            "Exactly20Characters!" + B(9) + B(5) + "-5" + B(20) + "23" + B(11) +
                "2345");
  // An experience in exponent form shows its last seven characters.
  EXPECT_EQ(ScoreLine("x", 12345678, 0, 0).substr(29, 7), "568E+07");
  // 20 + 9 + 7 + 20 + 2 + 11 + 4 columns make 73, whatever the numbers are.
  EXPECT_EQ(ScoreLine("x", 2.5, 0, 0).size(), 73u);
}

TEST(Bulletin, QuestLines) {
  std::string last = Centred(LastQuestText("Bob", 17));
  EXPECT_EQ(last, B(19) + "Last Quest Completed by: Bob in:  17 days.");
  // The text is 42 characters long; (80 - 42) / 2 = 19 blanks, 61 in all.
  EXPECT_EQ(last.size(), 61u);
  EXPECT_EQ(Text(LastQuestText("Bob", 5)),
            "Last Quest Completed by: Bob in:   5 days.");
  EXPECT_EQ(Centred(QuickestQuestText("Bob", 17)),
            B(17) + "Quickest Quest Completed by: Bob in:  17 days.");
  EXPECT_EQ(Centred(LastQuestText("None", 0)),
            B(21) + "No mortal has defeated the DRAGON yet!");
  EXPECT_EQ(Centred(LastQuestText("Nonesuch", 3)),
            B(21) + "No mortal has defeated the DRAGON yet!");
  // For no one, the quickest line is six blanks; (80 - 6) / 2 = 37 more blanks, 43 in all, and the
  // days never show.
  EXPECT_EQ(Centred(QuickestQuestText("None", 1e30f)), B(43));
  EXPECT_EQ(Text(LastQuestText("none", 3)),
            "Last Quest Completed by: none in:   3 days.");
  // Too wide to centre: written whole.
  std::string name(50, 'n');
  std::string wide = Text(LastQuestText(name, 3));
  EXPECT_EQ(Centred(wide), wide);
  EXPECT_EQ(Centred(std::string(79, 'x')), std::string(79, 'x'));
  // At 78 characters the two spare columns give one blank; at 79 the single spare column rounds
  // down to none.
  EXPECT_EQ(Centred(std::string(78, 'x')), " " + std::string(78, 'x'));
}

}  // namespace
}  // namespace zw::score
