// Runs a built program in the current directory, as an operator's scheduler
// would, with its clock frozen at a chosen local time.
#ifndef ZW_TESTS_HARNESS_H_
#define ZW_TESTS_HARNESS_H_

#include <functional>
#include <string>
#include <vector>

#include "game_files.h"
#include "testing.h"

namespace zw::e2e {

struct Outcome {
  int status = -1;      // the exit status, or 128 + the signal that ended it
  std::string out;      // standard output
  std::string err;      // standard error
  long max_rss_kb = 0;  // peak resident memory
};

struct Options {
  std::string clock = "2024-03-15 21:07:45";  // frozen local time (UTC)
  std::vector<std::string> args;
  std::vector<std::string> env;  // NAME=value added to the environment
  // Runs the program under this command: strace (which passes the clock on
  // to the program alone) or another.
  std::vector<std::string> wrapper;
  bool terminal = false;  // standard output is a terminal (raw, 80 columns)
  int signal = 0;         // sent once the program has the file `signal_at` open
  std::string signal_at;
  // Called once the program has the file `signal_at` open, before the
  // signal (if any) is sent.
  std::function<void()> while_open;
  std::vector<int> closed;    // standard descriptors the program starts without
  bool real_clock = false;    // without the clock library (it takes a handle)
  bool console_gone = false;  // standard output is a pipe nobody reads
  // Runs the program as a user that is not root (as the suite is): daemon,
  // with its group and bin (2).
  bool as_other_user = false;
};

// The user and groups of Options::as_other_user.
inline constexpr unsigned kOtherUser = 1;
inline constexpr unsigned kOtherGroup = 1;
inline constexpr unsigned kOtherUsersSecondGroup = 2;

// Runs bin/<program> and waits for it.
Outcome RunProgram(const std::string& program, const Options& options = {});

// The bulletin zwscore writes of the game directory of SetUpGame, for the
// zwansi cases.
const std::string& GameBulletin();

// Makes `name` a file of 4 MiB of NUL bytes (data, not a hole), which the
// readers drop: under SlowReads a program reading it is busy for a long
// while unless broken off.
void EndlessFile(const std::string& name);

// A wrapper (Options::wrapper) under which every read of the file `name` of
// the current directory takes a third of a second: an EndlessFile takes
// about twenty seconds.
std::vector<std::string> SlowReads(const std::string& name);

// Why a program cannot be run with mounts of its own (unshare -m), in the
// tool's own words, or "" when it can: a user other than root may not, and
// even root may not where / is no mount point (a chroot), since the mounts
// cannot be made private then.
std::string WhyNoMounts();

// Whether strace is there, for the wrappers that use it.
bool HaveStrace();

// Whether a pseudo-terminal can be opened, for Options::terminal: a root
// without /dev/pts (a chroot, some containers) has none.
bool HaveTerminal();

// A wrapper (Options::wrapper) under which every write to the file `name`
// of the current directory fails with "no space left on device".
std::vector<std::string> DiskFullFor(const std::string& name);

// A wrapper under which the first rename to the file `name` of the current
// directory fails with "no space left on device": a file written whole
// cannot take its name.
std::vector<std::string> DiskFullAtRenameTo(const std::string& name);

// The failure report of `module` (as "ZWSCORE") for a failure in `step` at
// its `statement`-th service call.
std::string ReportAt(std::string_view module, std::string_view message,
                     int step, int statement);

// Whether the programs under test are the Windows ones, run under wine
// (scripts/windows), where only some wrappers reach the program: wine makes
// some calls, such as a rename, in its server. Their paths on standard
// output and standard error, with "\\" between names, reach the tests with
// "/", as the Linux programs write them.
bool WindowsPrograms();

// The clock library the programs under test are run with (LD_PRELOAD): the
// one of this build's architecture, or the one of theirs (ZW_CROSS_FAKETIME)
// for the Linux programs of another architecture (ZW_CROSS_BIN, scripts/arm),
// which run under qemu-user (ZW_EMULATOR).
std::string ClockLibraryPath();

// The usage line of `program` (without --dry-run), as the programs under
// test give it: the Windows programs also name /?.
std::string UsageOf(std::string_view program);

// What the programs under test say of the read-only file `file` on
// standard error, with the command that makes it writable.
std::string ReadOnlyWords(const std::string& file);

// The line on standard error of a failure the system reported on a file:
// `start` (the program and the file), then the system's own words for the
// errno value `err`. The Windows programs give Windows' words, which only
// Windows knows: of their line only the start is compared.
bool IsSystemLine(const std::string& line, const std::string& start, int err);

// n blanks.
inline std::string B(size_t n) { return std::string(n, ' '); }

// Fixed lines of every bulletin, and the score line of an empty place.
inline const std::string kHeading =
    "Character Name          Experience Points          Maze Level     # Days "
    "Played";
inline const std::string kRule(79, '-');
inline const std::string kEmptyLine =
    "None" + B(16) + B(9) + B(6) + "0" + B(20) + " 0" + B(11) + B(3) + "0";

}  // namespace zw::e2e

#endif  // ZW_TESTS_HARNESS_H_
