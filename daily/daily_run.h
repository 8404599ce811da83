// The daily run of zwdaily: the daily draw into daily.fil, the roster file
// user.maz and its backup, and the purge of players who stayed away longer
// than the idle limit.
#ifndef ZW_DAILY_DAILY_RUN_H_
#define ZW_DAILY_DAILY_RUN_H_

#include "program.h"

namespace zw::daily {

extern const Program kProgram;

void DailyRun(Run& run);

}  // namespace zw::daily

#endif  // ZW_DAILY_DAILY_RUN_H_
