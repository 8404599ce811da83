// The three programs run in the test's own process, on a double of the
// seam, as the suites that fail or cut every seam call in turn run them.
#ifndef ZW_TESTS_IN_PROCESS_H_
#define ZW_TESTS_IN_PROCESS_H_

#include <gtest/gtest.h>

#include <string>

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
};
inline const InProcess kScoreRun = {score::kProgram, score::BuildRun};
inline const InProcess kAnsiRun = {ansi::kProgram, ansi::ConversionRun};
inline const InProcess kDailyRun = {daily::kProgram, daily::DailyRun};

// Runs `p` without arguments in the current directory; its exit status.
inline int RunIn(const InProcess& p, Os& os) {
  std::string name = p.program.name;
  char* argv[] = {name.data(), nullptr};
  return Main(p.program, 1, argv, os, p.run);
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
template <typename Double, typename Setup>
CleanNights TwoCleanNights(const InProcess& p, Setup setup) {
  CleanNights n;
  testing::ScopedTempDir dir;
  setup();
  n.start = TakeSnapshot();
  Double os;
  EXPECT_EQ(RunIn(p, os), kExitOk) << os.console << os.errors;
  n.calls = os.calls;
  n.clean = TakeSnapshot();
  Double again;
  EXPECT_EQ(RunIn(p, again), kExitOk);
  n.clean_twice = TakeSnapshot();
  return n;
}

}  // namespace zw::e2e

#endif  // ZW_TESTS_IN_PROCESS_H_
