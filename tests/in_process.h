// The three programs run in the test's own process, on a double of the
// seam, as the suites that fail or cut every seam call in turn run them.
#ifndef ZW_TESTS_IN_PROCESS_H_
#define ZW_TESTS_IN_PROCESS_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ansi_run.h"
#include "daily_run.h"
#include "game_files.h"
#include "program.h"
#include "score_run.h"
#include "testing.h"

namespace zw::e2e {

struct InProcess {
  const zw::Program& program;
  void (*run)(Run&);
  std::vector<std::string> args = {};
};
inline const InProcess kScoreRun = {score::kProgram, score::BuildRun};
inline const InProcess kAnsiRun = {ansi::kProgram, ansi::ConversionRun};
// The colour bulletin and its web page, score.htm.
inline const InProcess kAnsiPageRun = {
    ansi::kProgram, ansi::ConversionRun, {"--html"}};
inline const InProcess kDailyRun = {daily::kProgram, daily::DailyRun};
// A night that keeps removed players' files in the folder "kept" beside
// the game directory (EnterGameBesideKept).
inline const InProcess kDailyKeepingRun = {
    daily::kProgram, daily::DailyRun, {"--keep-removed", "../kept"}};
// The restore of slot 2 that such a night on 2024-03-14 kept.
inline const InProcess kRestoreRun = {
    daily::kProgram, daily::DailyRun, {"--restore", "../kept/2024-03-14/2"}};
// The dry run of that night.
inline const InProcess kDailyDryRun = {
    daily::kProgram,
    daily::DailyRun,
    {"--dry-run", "--keep-removed", "../kept"}};

// Runs `p` with its arguments in the current directory; its exit status.
inline int RunIn(const InProcess& p, Os& os) {
  return Main(p.program, p.args, os, p.run);
}

// A game directory before a night, after it, and after a second night, and
// the seam calls the first night made.
struct CleanNights {
  Snapshot start, clean, clean_twice;
  int calls = 0;
};

// Two nights of `p` without a fault, on a double `Double` (with `calls`,
// `console` and `errors`), on the game directory that `setup` makes in a
// directory of its own.
// `snapshot` takes the directory in.
template <typename Double, typename Setup>
CleanNights TwoCleanNights(const InProcess& p, Setup setup,
                           Snapshot (*snapshot)() = TakeSnapshot) {
  CleanNights n;
  testing::ScopedTempDir dir;
  setup();
  n.start = snapshot();
  Double os;
  EXPECT_EQ(RunIn(p, os), kExitOk) << os.console << os.errors;
  n.calls = os.calls;
  n.clean = snapshot();
  Double again;
  EXPECT_EQ(RunIn(p, again), kExitOk);
  n.clean_twice = snapshot();
  return n;
}

}  // namespace zw::e2e

#endif  // ZW_TESTS_IN_PROCESS_H_
