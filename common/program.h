// The entry point shared by the three programs: the command line, the end of
// a run (normal, failure report, break) and its exit status.
#ifndef ZW_COMMON_PROGRAM_H_
#define ZW_COMMON_PROGRAM_H_

#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "clock_console.h"
#include "failure.h"
#include "file_services.h"
#include "os.h"
#include "platform_words.h"
#include "session.h"

namespace zw {

// Everything one run works with.
struct Run {
  Run(Session& s, const PlatformWords& w)
      : session(s), words(w), files(s), console(s) {}
  Session& session;
  // What the program says that differs by platform.
  const PlatformWords& words;
  Files files;
  Console console;
  // --dry-run: show what the run would do, changing nothing.
  bool dry_run = false;
  // The values of the options that take one (ValueOption), by name.
  std::map<std::string, std::string, std::less<>> values;
  // The plain flags given (Program::flags), by name.
  std::set<std::string, std::less<>> flags;
};

// An option that takes a value, such as `--keep-removed DIR`.
struct ValueOption {
  const char* name;   // "--keep-removed"
  const char* value;  // what the usage line calls its value: "DIR"
  bool alone;         // given with no other argument
};

struct Program {
  const char* name;  // "zwscore"
  // One sentence for --help, and the rest of it before the exit statuses,
  // in the platform's terms: "{directory}", "{mount}" and "{/}" stand for
  // its words (InTerms).
  const char* summary;
  const char* help;
  // The keyboard check: SIGINT and SIGTERM break the run off at the next
  // statement. Without it the report also names no line.
  bool keyboard_check;
  // Whether the program takes --dry-run (and -n).
  bool takes_dry_run = false;
  // The options with a value that the program takes, each at most once.
  std::span<const ValueOption> value_options = {};
  // The plain flags that the program takes, each at most once, such as
  // "--html"; they go with each other and with --dry-run and the options
  // that do not go alone.
  std::span<const char* const> flags = {};
};

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitFailure = 255;

// The text of the failure report for `number` at the session's position.
std::string FailureReport(const Program& program, const Session& session,
                          int number);

// The line on standard error that goes with a failure report, without its
// line end: the program, the file as it is on disk and what was wrong with
// it, in the words of `os` where the system refused.
std::string FailureLine(const Program& program, const Failure& failure, Os& os,
                        const PlatformWords& words = ThisPlatformWords());

// Runs `run` as `program` on `os`, which is all it knows of the platform:
// handles the command line (`argc` and `argv` as main got them, read
// through Os::Arguments), takes the game directory (a second run at the
// same time ends at once with "Permission denied"), then runs and ends the
// run. Returns the exit status; after a break it ends the process through
// Os::EndByBreak instead (and returns 128 + the signal when that returns).
int Main(const Program& program, int argc, char** argv, Os& os,
         void (*run)(Run&));
// The same with the arguments after the program's name, in UTF-8, saying
// what differs by platform in `words`.
int Main(const Program& program, const std::vector<std::string>& args, Os& os,
         void (*run)(Run&), const PlatformWords& words = ThisPlatformWords());

}  // namespace zw

#endif  // ZW_COMMON_PROGRAM_H_
