#include "program.h"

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

// Writes `text` to standard output; false when it could not be written.
bool PutOut(std::FILE* stream, const std::string& text) {
  return std::fputs(text.c_str(), stream) >= 0 && std::fflush(stream) == 0;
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

int Main(const Program& program, int argc, char** argv, Os& os,
         void (*run)(Run&)) {
  if (argc > 1) {
    std::string_view arg = argv[1];
    std::string name = program.name;
    if (argc == 2 && arg == "--help") {
      std::string text = "Usage: " + name + " [--help | --version]\n" +
                         program.summary + "\n\n" + program.help;
      return PutOut(stdout, text) ? kExitOk : kExitFailure;
    }
    if (argc == 2 && arg == "--version") {
      return PutOut(stdout, name + " " + ZW_VERSION + "\n") ? kExitOk
                                                            : kExitFailure;
    }
    PutOut(stderr, name + ": unexpected argument '" + std::string(arg) +
                       "'; usage: " + name + " [--help | --version]\n");
    return kExitUsage;
  }

  if (program.keyboard_check) InstallBreakHandlers();
  Session session(os, ModuleName(program.name), program.keyboard_check);
  Run r(session);
  int failure = 0;
  int signal = 0;
  try {
    run(r);
    r.files.CloseAll();
    return kExitOk;
  } catch (const Failure& f) {
    failure = f.number;
  } catch (const Break& b) {
    signal = b.signal;
  } catch (const std::bad_alloc&) {
    failure = kOutOfMemory;
  } catch (const std::length_error&) {
    failure = kOutOfStringSpace;
  }
  if (signal != 0) {
    os.ConsoleWrite("*Break*\n");
    r.files.CloseAllQuietly();
    RaiseDefault(signal);
  }
  os.ConsoleWrite(FailureReport(program, session, failure));
  r.files.CloseAllQuietly();
  return kExitFailure;
}

}  // namespace zw
