/*
 * Counts the statements within the current step and, with the keyboard check on, throws Break when
 * the system reports a pending break.
 */
#include "session.h"

#include "failure.h"

namespace zw {

void Session::Check() {
  ++statement_;
  CheckBreak();
}

void Session::CheckBreak() {
  if (!keyboard_check_) return;
  if (int signal = os_.TakeBreak(); signal != 0) throw Break{signal};
}

}  // namespace zw
