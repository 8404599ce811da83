#include "colouring.h"

#include <initializer_list>

namespace zw::ansi {
namespace {

// The colour sequences, ESC included.
constexpr std::string_view kYellow = "\x1b[33m";
constexpr std::string_view kMagenta = "\x1b[35m";
constexpr std::string_view kCyan = "\x1b[36m";
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kBlue = "\x1b[34m";
constexpr std::string_view kWhite = "\x1b[37m";
constexpr std::string_view kClearScreen = "\x1b[40m\x1b[2J\x1b[8C\x1b[0;1;33m";

// The three slice forms, as views into the bulletin line.
std::string_view First(std::string_view line, size_t n) {
  return line.substr(0, n);
}
std::string_view From(std::string_view line, size_t column, size_t n) {
  return column > line.size() ? std::string_view() : line.substr(column - 1, n);
}
std::string_view Last(std::string_view line, size_t n) {
  return n >= line.size() ? line : line.substr(line.size() - n);
}

// Joins the pieces of one output line, copying each byte once.
std::string Paint(std::initializer_list<std::string_view> pieces) {
  size_t size = 0;
  for (std::string_view p : pieces) size += p.size();
  std::string out;
  out.reserve(size);
  for (std::string_view p : pieces) out += p;
  return out;
}

// The four pieces of the heading and the score lines: the name column, the
// experience, the maze level, and the last 13 characters.
std::string FourColumns(std::string_view line, size_t first, size_t second) {
  return Paint({kCyan, First(line, first), kGreen,
                From(line, first + 1, second), kRed, From(line, 42, 25), kBlue,
                Last(line, 13)});
}

// What the label colour of a label such as "[33m" is, ESC included.
std::string Sequence(std::string_view code) {
  std::string sequence(1, '\x1b');
  sequence += code;
  return sequence;
}

}  // namespace

std::string ColourHeader(std::string_view line) {
  return Paint({kClearScreen, From(line, 9, 15), kWhite, From(line, 24, 18),
                kYellow, From(line, 42, 7), kMagenta, From(line, 49, 11),
                kYellow, From(line, 60, 4), kMagenta, Last(line, 8)});
}

std::string ColourHeading(std::string_view line) {
  return FourColumns(line, 14, 27);
}

std::string ColourRule(std::string_view line) { return Paint({kYellow, line}); }

std::string ColourScoreLine(std::string_view line) {
  return FourColumns(line, 20, 21);
}

bool IsNoQuestLine(std::string_view line) { return From(line, 22, 1) == "N"; }

std::string ColourNoQuestLine(std::string_view line) {
  return Paint({kMagenta, First(line, 48), kRed, From(line, 49, 7), kMagenta,
                Last(line, 4)});
}

void ColonScan::Scan(std::string_view line) {
  label_colon = 0;
  for (int j = static_cast<int>(line.size()); j >= 1; --j) {
    if (line[static_cast<size_t>(j - 1)] != ':') continue;
    if (label_colon == 1) {
      label_colon = j;
    } else if (label_colon == 0) {
      label_colon = 1;
      last_colon = j;
    }
  }
}

std::string ColourQuestLine(std::string_view line, const ColonScan& scan,
                            std::string_view label_colour,
                            std::string_view value_colour) {
  std::string label = Sequence(label_colour);
  std::string value = Sequence(value_colour);
  long length = static_cast<long>(line.size());
  long name_count = scan.last_colon - scan.label_colon - 4;
  long days_count = length - scan.last_colon;
  if (name_count < 0 || days_count < 0) return Paint({label, line});
  size_t label_colon = static_cast<size_t>(scan.label_colon);
  return Paint({label, First(line, label_colon), value,
                From(line, label_colon + 1, static_cast<size_t>(name_count)),
                label, " in :", value,
                Last(line, static_cast<size_t>(days_count))});
}

}  // namespace zw::ansi
