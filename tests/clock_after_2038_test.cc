// A night on a clock past January 2038, where a 32-bit time_t ends, through
// the seam's test clock, in process: the date on the bulletin, the day
// counts of the purge across 2038, the daily file and the night's folder of
// kept players. The Linux programs read the system clock with a 64-bit
// time_t on every architecture (CMakeLists.txt); tests/arm_e2e_test.sh runs
// the built programs with the clock library frozen in 2040 where that
// library reaches their clock call (x86-64, arm64). armhf's 64-bit clock
// call it does not reach: there this test stands for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game_files.h"
#include "in_process.h"
#include "testing.h"

namespace zw {
namespace {

namespace fs = std::filesystem;
using e2e::kAnsiRun;
using e2e::kDailyKeepingRun;
using e2e::kScoreRun;
using e2e::Lines;
using e2e::Record;
using e2e::RunIn;
using e2e::SetUpGame;
using testing::ReadFile;
using testing::WriteFile;

// The night of 2040-02-29, 23:30.
class NightOf2040 : public testing::FakeOs {
 public:
  NightOf2040() { now = {2040, 2, 29, 23, 30, 0, 0}; }
};

TEST(ClockAfter2038, ANightOnTheLeapDayOf2040) {
  testing::ScopedTempDir dir;
  e2e::EnterGameBesideKept();
  SetUpGame("old bulletin\r\n");
  WriteFile("daily.fil", Lines({"02-28-2040", " 12 ", " 42 ", " 3 "}));
  std::string roster = Record("Aldric", "02-28-2040") +
                       Record("Brynn", "01-18-2038") +
                       Record("Cato", "01-20-2038");
  for (int slot = 4; slot <= 50; ++slot) roster += Record("None", "01-01-2040");
  WriteFile("user.maz", roster);

  NightOf2040 score;
  ASSERT_EQ(RunIn(kScoreRun, score), kExitOk) << score.console;
  EXPECT_NE(ReadFile("score.txt").find("as of: 02-29-2040 at: 23:30:00\r\n"),
            std::string::npos)
      << ReadFile("score.txt");
  NightOf2040 ansi;
  ASSERT_EQ(RunIn(kAnsiRun, ansi), kExitOk) << ansi.console;
  EXPECT_NE(ReadFile("score.ans").find("02-29-2040"), std::string::npos);

  // Today is day 29 + 31 + 365 * 2040 of the day numbers; Brynn and Cato
  // were last on 772 and 770 days before, across 19 January 2038.
  NightOf2040 daily;
  ASSERT_EQ(RunIn(kDailyKeepingRun, daily), kExitOk) << daily.console;
  EXPECT_EQ(daily.console, "Removed: Brynn" + std::string(15, ' ') +
                               " last on:01-18-2038 # days: 772 \n" +
                               "Removed: Cato" + std::string(16, ' ') +
                               " last on:01-20-2038 # days: 770 \n");
  EXPECT_EQ(ReadFile("daily.fil").substr(0, 12), "02-29-2040\r\n");
  // Their slots are vacant; a removed record keeps its date.
  EXPECT_EQ(ReadFile("user.maz").substr(0, 90),
            Record("Aldric", "02-28-2040") + Record("None", "01-18-2038") +
                Record("None", "01-20-2038"));
  EXPECT_TRUE(fs::exists("../kept/2040-02-29/2/2.plr"));
  EXPECT_TRUE(fs::exists("../kept/2040-02-29/2/removed.fil"));
  EXPECT_TRUE(fs::exists("../kept/2040-02-29/3/removed.fil"));
}

}  // namespace
}  // namespace zw
