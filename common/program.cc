#include "program.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string_view>

#include "failure.h"
#include "platform_words.h"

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

std::string Usage(const Program& program, const PlatformWords& words) {
  std::string help = "--help | ";
  if (!words.help_switch.empty()) {
    help += std::string(words.help_switch) + " | ";
  }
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

// The help, in the platform's terms (InTerms).
std::string Help(const Program& program, const PlatformWords& words) {
  std::string text = "Usage: " + Usage(program, words) + "\n" +
                     InTerms(program.summary, words) + "\n\n" +
                     InTerms(program.help, words) +
                     "Exit status: 0 done, 2 bad usage, 255 failure report.\n";
  if (program.keyboard_check) text += std::string(words.break_help) + "\n";
  return text;
}

// Takes the game directory for this run alone, to the end of the process:
// deleting the quest-end file stays the last file action of a run.
void TakeGameDirectory(Os& os, const PlatformWords& words) {
  int rc = os.LockDirectory();
  if (IsError(rc, EWOULDBLOCK)) {
    // Anyone who may open the game directory can hold it, the game's user
    // too, and keep every run off: the operator is told how to look.
    Fail(kPermissionDenied, "",
         InTerms("another run holds the game {directory} (", words) +
             std::string(words.lock_help) +
             InTerms("; any user who may open the {directory} can hold it)",
                     words));
  }
  if (rc < 0) FailOn(".", -rc);
}

// Whether `failure` is that of a game file that is not there.
bool IsMissingGameFile(const Failure& failure) {
  return ErrorKind(failure.error) == ENOENT && !failure.file.empty() &&
         failure.file[0] != '/' && failure.reason.empty();
}

// The files a game directory holds, of which a directory that holds none
// is no game directory: the run was started in the wrong place.
bool HoldsGameFiles(Files& files) {
  for (std::string_view name :
       {"user.maz", "daily.fil", "limit.fil", "score.fil", "end.fil"}) {
    if (files.Holds(name)) return true;
  }
  for (int slot = 1; slot <= 50; ++slot) {
    if (files.Holds(std::to_string(slot) + ".plr")) return true;
  }
  return false;
}

// Warns, after a run as root in a game directory of another user, of the
// files the run made that are root's: the runs of the directory's owner
// could not replace them.
void WarnOfRootsFiles(const Program& program, Os& os, Files& files,
                      const PlatformWords& words) {
  if (files.Made().empty()) return;
  Ownership here;
  Entry dir_entry;
  Handle none;
  if (os.OwnerOf(".", &here) < 0 || here.mine || here.owner.empty() ||
      os.OpenEntry(kHere, ".", Access::kLook, false, &dir_entry, &none) < 0) {
    return;
  }
  std::vector<std::string> roots;
  for (const std::string& path : files.Made()) {
    Ownership owners;
    if (os.OwnerOf(path, &owners) == 0 && owners.mine && owners.root) {
      roots.push_back(path);
    }
  }
  if (roots.empty()) return;
  std::string dir = os.WorkingDirectory();
  std::string line = std::string(program.name) + ": this run is " + here.user +
                     InTerms("'s, in a game {directory} of ", words) +
                     here.owner + ": the files it made are " + here.user +
                     "'s, which the runs of " + here.owner +
                     " may not replace (";
  for (size_t i = 0; i < roots.size(); ++i) {
    line += (i > 0 ? ", " : "") + ShownPath(roots[i], os, words);
  }
  line += ")";
  if (words.give_back_command.empty()) {
    line += "; give them back to " + here.owner + " (" +
            std::string(words.give_back_where) + ")";
  } else {
    line +=
        "; give them back, as root: " + std::string(words.give_back_command) +
        " " +
        CommandWord(here.owner + ":" + os.GroupName(dir_entry.group), words);
    for (const std::string& path : roots) {
      std::string where =
          dir.empty() || path.starts_with('/') ? path : dir + "/" + path;
      line += " " + CommandWord(where, words);
    }
  }
  os.ErrorWrite(line + "\n");
}

// The words for a game file that is not in the current directory, naming
// that directory: what an operator who ran a program in the wrong place
// reads.
std::string MissingFileText(Os& os, const PlatformWords& words) {
  std::string text(words.missing_file);
  if (text.empty()) {
    text = os.ErrorText(-ENOENT);
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  std::string dir = os.WorkingDirectory();
  return dir.empty() ? text : text + " in " + dir;
}

// For a file the system refused: whose it is (or, when it is not there,
// whose its directory is) and who runs, when that is another user, and
// what to do: "it belongs to root, this run is bbs: give it back ...".
// Empty otherwise.
std::string OwnerText(Os& os, const PlatformWords& words,
                      const std::string& path) {
  Ownership owners;
  std::string whose = "it";
  std::string entry = path;
  if (os.OwnerOf(path, &owners) < 0) {
    size_t slash = path.rfind('/');
    entry = slash == std::string::npos ? "."
            : slash == 0               ? "/"
                                       : path.substr(0, slash);
    if (os.OwnerOf(entry, &owners) < 0) return "";
    whose = InTerms("its {directory}", words);
  }
  // Names that cannot be told are no help.
  if (owners.mine || owners.owner.empty() || owners.user.empty()) return "";
  std::string text =
      whose + " belongs to " + owners.owner + ", this run is " + owners.user;
  if (!owners.root) {
    return text + ": run the programs as the owner of the game files";
  }
  // Made by a run as root: the file goes back to the user of the runs.
  if (words.give_back_command.empty()) {
    return text + ": give " +
           (whose == "it" ? "it" : InTerms("the {directory}", words)) +
           " back to " + owners.user + " (" +
           std::string(words.give_back_where) + ")";
  }
  std::string where = entry;
  std::string here = os.WorkingDirectory();
  if (!where.starts_with('/') && !here.empty()) {
    where = where == "." ? here : here + "/" + where;
  }
  return text + ": give " +
         (whose == "it" ? "it" : InTerms("the {directory}", words)) +
         " back, as root: " + std::string(words.give_back_command) + " " +
         CommandWord(owners.user, words) + " " + CommandWord(where, words);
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

namespace {

// The words for the read-only file `file`, with the command that makes it
// writable where the platform's words give one. The file "." is the game
// directory.
std::string ReadOnlyText(const std::string& file, Os& os,
                         const PlatformWords& words) {
  if (file == ".") {
    return CommandWith(words.read_only_directory,
                       ShownPath(os.WorkingDirectory(), os, words), words);
  }
  return CommandWith(words.read_only, ShownPath(file, os, words), words);
}

// The system's words for an error as the start of a longer line.
std::string Clause(std::string text) {
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

std::string FailureLine(const Program& program, const Failure& failure, Os& os,
                        const PlatformWords& words) {
  std::string line = std::string(program.name) + ": ";
  // The game directory itself is named by its path.
  std::string here = os.WorkingDirectory();
  if (failure.file == "." && !here.empty()) {
    line += ShownPath(here, os, words) + ": ";
  } else if (!failure.file.empty()) {
    line += ShownPath(failure.file, os, words) + ": ";
  }
  if (!failure.reason.empty()) return line + Printable(failure.reason, words);
  if (failure.read_only) return line + ReadOnlyText(failure.file, os, words);
  // A game file that is not there: perhaps the run is in the wrong place.
  if (IsMissingGameFile(failure)) {
    line += MissingFileText(os, words);
    return failure.note.empty() ? line : line + ", " + failure.note;
  }
  // A file of another user that the system refused: the usual cause is a
  // run as root or as the wrong user.
  if (!failure.file.empty() && (ErrorKind(failure.error) == EACCES ||
                                ErrorKind(failure.error) == EPERM)) {
    std::string owner = OwnerText(os, words, failure.file);
    if (!owner.empty())
      return line + Clause(ReasonOf(failure, os)) + "; " + owner;
  }
  // A file another program holds open (the board, the game, an editor).
  if (ErrorKind(failure.error) == EBUSY && !words.in_use.empty()) {
    return line + Clause(ReasonOf(failure, os)) + "; " +
           std::string(words.in_use);
  }
  return line + ReasonOf(failure, os);
}

int Main(const Program& program, int argc, char** argv, Os& os,
         void (*run)(Run&)) {
  return Main(program, os.Arguments(argc, argv), os, run);
}

int Main(const Program& program, const std::vector<std::string>& args, Os& os,
         void (*run)(Run&), const PlatformWords& words) {
  os.PrepareProcess();
  std::string name = program.name;
  bool dry_run = false;
  std::map<std::string, std::string, std::less<>> values;
  std::set<std::string, std::less<>> flags;
  bool alone = false;  // an option that goes alone was given
  const size_t count = args.size();
  for (size_t i = 0; i < count; ++i) {
    std::string_view arg = args[i];
    bool help = arg == "--help" ||
                (!words.help_switch.empty() && arg == words.help_switch);
    if (count == 1 && help) {
      return os.ConsoleWrite(Help(program, words)) == 0 ? kExitOk
                                                        : kExitFailure;
    }
    if (count == 1 && arg == "--version") {
      return os.ConsoleWrite(name + " " + ZW_VERSION + "\n") == 0
                 ? kExitOk
                 : kExitFailure;
    }
    // --help and --version go alone, as the options that go alone do.
    if ((help || arg == "--version") && i == 0) {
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
        (option != nullptr && option->alone && i > 0)) {
      os.ErrorWrite(name + ": unexpected argument '" +
                    os.ConsoleText(Printable(arg, words)) +
                    "'; usage: " + Usage(program, words) + "\n");
      return kExitUsage;
    }
    if (dry) {
      dry_run = true;
      continue;
    }
    if (i + 1 == count || args[i + 1].empty()) {
      os.ErrorWrite(name + ": " + std::string(arg) + " needs a " +
                    option->value + "; usage: " + Usage(program, words) + "\n");
      return kExitUsage;
    }
    values[std::string(arg)] = args[++i];
    alone = option->alone;
  }

  if (program.keyboard_check) {
    os.WatchBreaks();
  } else {
    os.EndOnBreaks();
  }
  Session session(os, program.keyboard_check, words);
  Run r(session, words);
  r.dry_run = dry_run;
  r.values = std::move(values);
  r.flags = std::move(flags);
  Failure failure{0, {}, {}};
  int signal = 0;
  try {
    TakeGameDirectory(os, words);
    if (!dry_run) {
      for (const Failure& left : r.files.RemoveStaleTemporaries()) {
        os.ErrorWrite(FailureLine(program, left, os, words) + "\n");
      }
    }
    run(r);
    r.files.CloseAll();
    if (!dry_run) WarnOfRootsFiles(program, os, r.files, words);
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
  // A game file missing from a directory that holds none: the run was
  // started in the wrong place (a scheduler's line without its cd).
  if (IsMissingGameFile(failure) && !HoldsGameFiles(r.files)) {
    failure.note = InTerms(
        "which holds no game file: run it in the game {directory}", words);
  }
  os.ConsoleWrite(FailureReport(program, session, failure.number));
  os.ErrorWrite(FailureLine(program, failure, os, words) + "\n");
  r.files.CloseAllQuietly();
  if (!dry_run) WarnOfRootsFiles(program, os, r.files, words);
  return kExitFailure;
}

}  // namespace zw
