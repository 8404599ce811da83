// The command interpreter of a POSIX system and its copy command.
#include <cstring>

#include "clock_console.h"

namespace zw {

const char* DefaultInterpreter() { return "/bin/sh"; }

std::string ShellQuote(std::string_view word) {
  bool plain = !word.empty();
  for (char c : word) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (c >= '0' && c <= '9') || std::strchr("_+-./", c) != nullptr;
    // strchr finds its own terminator when c is a NUL byte, so a NUL byte is ruled out here.
    if (!ok || c == '\0') plain = false;
  }
  // Only a non-empty word of letters, digits and _+-./ that does not start with a dash goes
  // unquoted; an empty word becomes ''.
  if (plain && word[0] != '-') return std::string(word);
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      // A quote cannot appear inside single quotes, so it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string CopyCommand(std::string_view from, std::string_view to) {
  return "cp -- " + ShellQuote(from) + " " + ShellQuote(to);
}

}  // namespace zw
