// What the Windows implementation of Os adds for its own tests: the console
// events that break a run off. The system delivers them on a thread of its
// own; a test delivers them by calling the handler.
#ifndef ZW_COMMON_OS_WIN32_H_
#define ZW_COMMON_OS_WIN32_H_

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "os.h"

namespace zw::win32 {

// The break signal a console event stands for: kSigInt for Ctrl-C and
// Ctrl-Break, kSigTerm for closing the console, logoff and shutdown, 0 for
// anything else.
int SignalOfConsoleEvent(DWORD event);

// The console control handler that Os::WatchBreaks installs: it leaves the
// event's signal for Os::TakeBreak. After a close, logoff or shutdown it
// returns only after ten seconds, the time the run has to end itself.
BOOL WINAPI OnConsoleEvent(DWORD event);

}  // namespace zw::win32

#endif  // ZW_COMMON_OS_WIN32_H_
