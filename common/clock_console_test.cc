/*
 * Checks the date and time texts, the seconds value and the generator against fixed numbers, and
 * the console's row breaking and control-byte filtering on a FakeOs, whose console string collects
 * every write and whose terminal flag picks the terminal case.
 */
#include "clock_console.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "failure.h"
#include "platform_words.h"
#include "testing.h"

namespace zw {
namespace {

using testing::FakeOs;

LocalTime At(int y, int mo, int d, int h, int mi, int s, int us) {
  return LocalTime{y, mo, d, h, mi, s, us};
}

TEST(Clock, DateAndTimeTexts) {
  EXPECT_EQ(DateText(At(1999, 12, 31, 0, 0, 0, 0)), "12-31-1999");
  EXPECT_EQ(DateText(At(2000, 1, 1, 0, 0, 0, 0)), "01-01-2000");
  EXPECT_EQ(DateText(At(1994, 3, 7, 0, 0, 0, 0)), "03-07-1994");
  struct Case {
    LocalTime t;
    const char* text;
  };
  // Hundredths are the microseconds divided by 10000 and truncated: 490000 and 499999 both give 49
  // and stay, while 500000 gives 50 and rounds up; 12:59:59.99 carries through seconds and
  // minutes, and 23:59:59.50 carries into hour 24, which is never wrapped.
  for (const Case& c : {Case{At(2026, 1, 1, 23, 59, 59, 500000), "24:00:00"},
                        Case{At(2026, 1, 1, 12, 0, 0, 490000), "12:00:00"},
                        Case{At(2026, 1, 1, 12, 0, 0, 499999), "12:00:00"},
                        Case{At(2026, 1, 1, 12, 0, 0, 500000), "12:00:01"},
                        Case{At(2026, 1, 1, 12, 59, 59, 990000), "13:00:00"},
                        Case{At(2026, 1, 1, 21, 7, 45, 0), "21:07:45"}}) {
    EXPECT_EQ(TimeText(c.t), c.text);
  }
  // 21*3600 + 7*60 + 45 is 76065 seconds, and 509999 microseconds truncate to 50 hundredths, so
  // the value is 76065.5, exact in a float.
  EXPECT_EQ(SecondsValue(At(2026, 1, 1, 21, 7, 45, 509999)), 76065.5f);
  EXPECT_EQ(SecondsValue(At(2026, 1, 1, 0, 0, 0, 0)), 0.0f);
}

TEST(Random, UnseededAndSeededSequences) {
  Random r;
  EXPECT_EQ(r.Next(), 11837123 / 16777216.0f);
  EXPECT_EQ(r.Next(), 8949370 / 16777216.0f);
  EXPECT_EQ(r.Current(), 8949370 / 16777216.0f);  // no step

  Random a, b;
  a.Seed(76065.5f);
  b.Seed(76065.5f);
  // The initial state 327680 is 0x50000, so the low byte the seed keeps is 0; two generators
  // seeded alike then step in lockstep.
  EXPECT_EQ(a.state(), 13822464u);
  for (uint32_t expected : {7528643u, 14010490u, 1355093u}) {
    float g = a.Next();
    EXPECT_EQ(g, b.Next());
    EXPECT_EQ(g, expected / 16777216.0f);
  }
}

TEST(Console, TextThatDoesNotFitStartsANewRow) {
  FakeOs os;
  Session session(os, true);
  Console console(session);
  // After 70 characters the cursor is at column 71, and 70 + 20 exceeds 80, so a newline goes
  // before the b's.
  console.Write(std::string(70, 'a'));
  console.Write(std::string(20, 'b'));
  EXPECT_EQ(os.console, std::string(70, 'a') + "\n" + std::string(20, 'b'));
}

TEST(Console, ControlBytesOfANameReachOnlyALogUnchanged) {
  // 0x9B is a control sequence introducer of its own on many terminals;
  // 0x80 to 0x9F are C1 controls there (and CP437 letters, shown as "?"
  // too), but letters of the code page on a Windows console. Letters in
  // UTF-8 stay.
  const std::string name =
      "Eve\x1b]52;c;cm0=\x07\x7f\x01\x9b"
      "2J\x80\x9f\xa0\xd0\x98";
  // Only 0x9B, 0x80 and 0x9F depend on the platform; 0xA0 is no UTF-8 lead byte and passes, and
  // 0xD0 0x98 is a well-formed sequence and stays.
  const std::string shown = ThisPlatformWords().c1_controls
                                ? "Eve?]52;c;cm0=????2J??\xa0\xd0\x98"
                                : "Eve?]52;c;cm0=???\x9b"
                                  "2J\x80\x9f\xa0\xd0\x98";
  // Off a terminal, Compose does not filter, so the bytes reach the console exactly as given.
  for (bool terminal : {true, false}) {
    FakeOs os;
    os.terminal = terminal;
    Session session(os, true);
    Console console(session);
    console.WriteLine(name);
    EXPECT_EQ(os.console, (terminal ? shown : name) + "\n");
  }
}

}  // namespace
}  // namespace zw
