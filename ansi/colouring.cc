#include "colouring.h"

namespace zw::ansi {
namespace {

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

// The same slices of a line of which only the ends are kept: what they
// take lies within the first kHeadShown or the last kTailShown characters.
std::string_view First(const LineEnds& line, size_t n) {
  return First(line.head, n);
}
std::string_view From(const LineEnds& line, size_t column, size_t n) {
  return column > line.size ? std::string_view() : From(line.head, column, n);
}
std::string_view Last(const LineEnds& line, size_t n) {
  return Last(line.tail, n);
}

// The four pieces of the heading and the score lines: the name column, the
// experience, the maze level, and the last 13 characters.
Painted FourColumns(const LineEnds& line, size_t first, size_t second) {
  return {{kCyan, First(line, first)},
          {kGreen, From(line, first + 1, second)},
          {kRed, From(line, 42, 25)},
          {kBlue, Last(line, 13)}};
}

}  // namespace

std::vector<std::string_view> AnsiPieces(const Painted& line) {
  std::vector<std::string_view> bytes;
  bytes.reserve(2 * line.size());
  for (const Piece& p : line) {
    bytes.push_back(p.colour);
    bytes.push_back(p.text);
  }
  return bytes;
}

Painted ColourHeader(const LineEnds& line) {
  return {{kClearScreen, From(line, 9, 15)}, {kWhite, From(line, 24, 18)},
          {kYellow, From(line, 42, 7)},      {kMagenta, From(line, 49, 11)},
          {kYellow, From(line, 60, 4)},      {kMagenta, Last(line, 8)}};
}

Painted ColourHeading(const LineEnds& line) {
  return FourColumns(line, 14, 27);
}

Painted ColourRule(std::string_view line) { return {{kYellow, line}}; }

Painted ColourScoreLine(const LineEnds& line) {
  return FourColumns(line, 20, 21);
}

bool IsNoQuestLine(std::string_view line) { return From(line, 22, 1) == "N"; }

Painted ColourNoQuestLine(std::string_view line) {
  return {{kMagenta, First(line, 48)},
          {kRed, From(line, 49, 7)},
          {kMagenta, Last(line, 4)}};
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

Painted ColourQuestLine(std::string_view line, const ColonScan& scan,
                        std::string_view label, std::string_view value) {
  long length = static_cast<long>(line.size());
  long name_count = scan.last_colon - scan.label_colon - 4;
  long days_count = length - scan.last_colon;
  if (name_count < 0 || days_count < 0) return {{label, line}};
  size_t label_colon = static_cast<size_t>(scan.label_colon);
  return {{label, First(line, label_colon)},
          {value, From(line, label_colon + 1, static_cast<size_t>(name_count))},
          {label, " in :"},
          {value, Last(line, static_cast<size_t>(days_count))}};
}

}  // namespace zw::ansi
