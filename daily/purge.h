// Step 10 of the daily run: the purge of idle players, decided in full
// before anything is done. The plan names, for every slot removed, its
// removal line and its files in their order, and with --keep-removed the
// slot's folder and how the files get there (moved, or copied where the
// folder is on another mount). The dry run shows the plan; the run applies
// it. Every condition the run meets (the roster's and the files' rights,
// the folder that keeps removed players) is checked before the first
// removal line, in both.
#ifndef ZW_DAILY_PURGE_H_
#define ZW_DAILY_PURGE_H_

#include <string>

#include "day_numbers.h"
#include "program.h"

namespace zw::daily {

struct PurgeSettings {
  bool dry_run = false;
  // A dry run of a game directory without a roster: the run would make one
  // of vacant records only.
  bool roster_missing = false;
  // --keep-removed DIR: the folder that keeps removed players' files, or
  // empty.
  std::string keep;
  std::string today_text;  // mm-dd-yyyy
  float today = 0;         // today's day number
  MonthTable months{};
  float idle_limit = 0;
  // Whether the daily file told the date of a last run: without one, the
  // roster dates the clock, and a player last on after today stops the
  // purge before anyone is removed.
  bool last_run_known = true;
  // The first line of the daily file (the date of the last run), and the
  // daily file's name as it is on disk.
  std::string last_run;
  std::string daily_path = "daily.fil";
};

// What a purge removed, or a dry run would.
struct PurgeTally {
  int players = 0;
  int files = 0;
};

PurgeTally Purge(Run& run, const PurgeSettings& settings);

}  // namespace zw::daily

#endif  // ZW_DAILY_PURGE_H_
