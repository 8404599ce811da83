// zwdaily --restore FOLDER: a slot that --keep-removed kept, put back: its
// files into the game directory and its record into the roster, never in
// the place of anything there. A restore cut short (a kill, a power cut)
// is completed by the same command; one that completed says so.
#ifndef ZW_DAILY_RESTORE_H_
#define ZW_DAILY_RESTORE_H_

#include <string>

#include "program.h"

namespace zw::daily {

// Restores the slot folder `folder`, as the operator gave it; today's date
// text (mm-dd-yyyy) dates the vacant records a short roster gains.
void Restore(Run& run, const std::string& folder,
             const std::string& today_text);

}  // namespace zw::daily

#endif  // ZW_DAILY_RESTORE_H_
