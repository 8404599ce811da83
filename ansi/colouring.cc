#include "colouring.h"

#include "text_fields.h"

namespace zw::ansi {
namespace {

// The colour sequences: ESC and the text after it.
std::string Esc(std::string_view code) { return "\x1b" + std::string(code); }

constexpr std::string_view kYellow = "[33m";
constexpr std::string_view kMagenta = "[35m";
constexpr std::string_view kCyan = "[36m";
constexpr std::string_view kGreen = "[32m";
constexpr std::string_view kRed = "[31m";
constexpr std::string_view kBlue = "[34m";

// The three slice forms.
std::string First(std::string_view line, size_t n) { return LeftPart(line, n); }
std::string From(std::string_view line, size_t column, size_t n) {
  return MiddlePart(line, column, n);
}
std::string Last(std::string_view line, size_t n) { return RightPart(line, n); }

// The four pieces of the heading and the score lines: the name column, the
// experience, the maze level, and the last 13 characters.
std::string FourColumns(std::string_view line, size_t first, size_t second) {
  return Esc(kCyan) + First(line, first) + Esc(kGreen) +
         From(line, first + 1, second) + Esc(kRed) + From(line, 42, 25) +
         Esc(kBlue) + Last(line, 13);
}

}  // namespace

std::string ColourHeader(std::string_view line) {
  return Esc("[40m") + Esc("[2J") + Esc("[8C") + Esc("[0;1;33m") +
         From(line, 9, 15) + Esc("[37m") + From(line, 24, 18) + Esc(kYellow) +
         From(line, 42, 7) + Esc(kMagenta) + From(line, 49, 11) + Esc(kYellow) +
         From(line, 60, 4) + Esc(kMagenta) + Last(line, 8);
}

std::string ColourHeading(std::string_view line) {
  return FourColumns(line, 14, 27);
}

std::string ColourRule(std::string_view line) {
  return Esc(kYellow) + std::string(line);
}

std::string ColourScoreLine(std::string_view line) {
  return FourColumns(line, 20, 21);
}

bool IsNoQuestLine(std::string_view line) { return From(line, 22, 1) == "N"; }

std::string ColourNoQuestLine(std::string_view line) {
  return Esc(kMagenta) + First(line, 48) + Esc(kRed) + From(line, 49, 7) +
         Esc(kMagenta) + Last(line, 4);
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
  long length = static_cast<long>(line.size());
  long name_count = scan.last_colon - scan.label_colon - 4;
  long days_count = length - scan.last_colon;
  if (name_count < 0 || days_count < 0) {
    return Esc(label_colour) + std::string(line);
  }
  return Esc(label_colour) +
         First(line, static_cast<size_t>(scan.label_colon)) +
         Esc(value_colour) +
         From(line, static_cast<size_t>(scan.label_colon) + 1,
              static_cast<size_t>(name_count)) +
         Esc(label_colour) + " in :" + Esc(value_colour) +
         Last(line, static_cast<size_t>(days_count));
}

}  // namespace zw::ansi
