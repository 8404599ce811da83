#include "program.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string_view>

#include "failure.h"

#ifndef ZW_VERSION
#define ZW_VERSION "0"
#endif

namespace zw {
namespace {

std::string ModuleName(const char* name) {
  std::string module;
  for (const char* p = name; *p; ++p) {
    module += (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 32) : *p;
  }
  module.resize(8, ' ');
  return module;
}

std::string Usage(const Program& program, Os& os) {
  std::string help = "--help | ";
  if (!os.HelpSwitch().empty()) help += std::string(os.HelpSwitch()) + " | ";
  help += "--version";
  std::string usage = std::string(program.name) + " ";
  if (program.value_options.empty() && program.flags.empty()) {
    if (program.takes_dry_run) usage += "[--dry-run | -n | " + help + "]";
    return program.takes_dry_run ? usage : usage + "[" + help + "]";
  }
  // What may go together, then each option that goes alone.
  if (program.takes_dry_run) usage += "[--dry-run | -n] ";
  for (const char* flag : program.flags) {
    usage += "[" + std::string(flag) + "] ";
  }
  for (const ValueOption& o : program.value_options) {
    if (!o.alone) usage += "[" + std::string(o.name) + " " + o.value + "] ";
  }
  for (const ValueOption& o : program.value_options) {
    if (o.alone) usage += "| " + std::string(o.name) + " " + o.value + " ";
  }
  return usage + "| " + help;
}

std::string Help(const Program& program, Os& os) {
  std::string text = "Usage: " + Usage(program, os) + "\n" + program.summary +
                     "\n\n" + program.help +
                     "Exit status: 0 done, 2 bad usage, 255 failure report.\n";
  if (program.keyboard_check) text += std::string(os.BreakHelp()) + "\n";
  return text;
}

// Takes the game directory for this run alone, to the end of the process:
// deleting the quest-end file stays the last file action of a run.
void TakeGameDirectory(Os& os) {
  int rc = os.LockDirectory();
  if (IsError(rc, EWOULDBLOCK)) {
    // Anyone who may open the game directory can hold it, the game's user
    // too, and keep every run off: the operator is told how to look.
    Fail(kPermissionDenied, "",
         "another run holds the game directory (" + std::string(os.LockHelp()) +
             "; any user who may open the directory can hold it)");
  }
  if (rc < 0) FailOn(".", -rc);
}

}  // namespace

std::string FailureReport(const Program& program, const Session& session,
                          int number) {
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", session.label() & 0xFFFF,
                session.statement() & 0xFFFF);
  std::string report = "\n";
  report += FailureMessage(number);
  report += " in ";
  if (program.keyboard_check) {
    if (session.label() > 0) {
      report += "line " + std::to_string(session.label()) + " of ";
    } else {
      report += "No line number in ";
    }
  }
  report +=
      "module " + ModuleName(program.name) + " at address " + address + "\n";
  return report;
}

std::string FailureLine(const Program& program, const Failure& failure,
                        Os& os) {
  std::string line = std::string(program.name) + ": ";
  if (!failure.file.empty()) line += failure.file + ": ";
  // A game file that is not there: perhaps the run is in the wrong place.
  if (failure.reason.empty() && ErrorKind(failure.error) == ENOENT &&
      !failure.file.empty() && failure.file[0] != '/') {
    return line + os.MissingFileText();
  }
  // A file of another user that the system refused: the usual cause is a
  // run as root or as the wrong user.
  if (failure.reason.empty() && !failure.file.empty() &&
      (ErrorKind(failure.error) == EACCES ||
       ErrorKind(failure.error) == EPERM)) {
    std::string owner = os.OwnerText(failure.file);
    if (!owner.empty()) {
      return line + ReasonOf(failure, os) + "; " + owner +
             ": run the programs as the owner of the game files";
    }
  }
  return line + ReasonOf(failure, os);
}

int Main(const Program& program, int argc, char** argv, Os& os,
         void (*run)(Run&)) {
  os.PrepareProcess();
  std::string name = program.name;
  bool dry_run = false;
  std::map<std::string, std::string, std::less<>> values;
  std::set<std::string, std::less<>> flags;
  bool alone = false;  // an option that goes alone was given
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool help =
        arg == "--help" || (!os.HelpSwitch().empty() && arg == os.HelpSwitch());
    if (argc == 2 && help) {
      return os.ConsoleWrite(Help(program, os)) == 0 ? kExitOk : kExitFailure;
    }
    if (argc == 2 && arg == "--version") {
      return os.ConsoleWrite(name + " " + ZW_VERSION + "\n") == 0
                 ? kExitOk
                 : kExitFailure;
    }
    // --help and --version go alone, as the options that go alone do.
    if ((help || arg == "--version") && i == 1) {
      alone = true;
      continue;
    }
    bool dry = program.takes_dry_run && (arg == "--dry-run" || arg == "-n");
    bool flag = false;
    for (const char* f : program.flags) flag = flag || arg == f;
    if (flag && !flags.contains(arg) && !alone) {
      flags.emplace(arg);
      continue;
    }
    const ValueOption* option = nullptr;
    for (const ValueOption& o : program.value_options) {
      if (arg == o.name && !values.contains(arg)) option = &o;
    }
    // The first argument that makes the command line wrong is the one named.
    if ((!dry && option == nullptr) || (dry && dry_run) || alone ||
        (option != nullptr && option->alone && i > 1)) {
      os.ErrorWrite(name + ": unexpected argument '" + std::string(arg) +
                    "'; usage: " + Usage(program, os) + "\n");
      return kExitUsage;
    }
    if (dry) {
      dry_run = true;
      continue;
    }
    if (i + 1 == argc || *argv[i + 1] == '\0') {
      os.ErrorWrite(name + ": " + std::string(arg) + " needs a " +
                    option->value + "; usage: " + Usage(program, os) + "\n");
      return kExitUsage;
    }
    values[std::string(arg)] = argv[++i];
    alone = option->alone;
  }

  if (program.keyboard_check) {
    os.WatchBreaks();
  } else {
    os.EndOnBreaks();
  }
  Session session(os, program.keyboard_check);
  Run r(session);
  r.dry_run = dry_run;
  r.values = std::move(values);
  r.flags = std::move(flags);
  Failure failure{0, {}, {}};
  int signal = 0;
  try {
    TakeGameDirectory(os);
    if (!dry_run) {
      for (const Failure& left : r.files.RemoveStaleTemporaries()) {
        os.ErrorWrite(FailureLine(program, left, os) + "\n");
      }
    }
    run(r);
    r.files.CloseAll();
    return kExitOk;
  } catch (const Failure& f) {
    failure = f;
  } catch (const Break& b) {
    signal = b.signal;
  } catch (const std::bad_alloc&) {
    failure.number = kOutOfMemory;
  } catch (const std::length_error&) {
    failure.number = kOutOfStringSpace;
  }
  // A break that came while a service was failing (a call it interrupted
  // included) is still a break.
  if (signal == 0 && program.keyboard_check) signal = os.TakeBreak();
  if (signal != 0) {
    os.ConsoleWrite("*Break*\n");
    r.files.CloseAllQuietly();
    os.EndByBreak(signal);
    return 128 + signal;
  }
  os.ConsoleWrite(FailureReport(program, session, failure.number));
  os.ErrorWrite(FailureLine(program, failure, os) + "\n");
  r.files.CloseAllQuietly();
  return kExitFailure;
}

}  // namespace zw
