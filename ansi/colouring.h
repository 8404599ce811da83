// The colouring of the bulletin's lines for callers with colour terminals:
// ECMA-48 colour sequences put in front of fixed column slices (lines 1 to
// 15) or of the parts a colon scan finds (the two quest lines).
#ifndef ZW_ANSI_COLOURING_H_
#define ZW_ANSI_COLOURING_H_

#include <string>
#include <string_view>
#include <vector>

#include "text_fields.h"

namespace zw::ansi {

// The colour sequences, ESC included. The header line's first sequences
// clear the caller's screen, step over the header's 8 centring blanks and
// set bold yellow, which every later sequence keeps bold.
inline constexpr std::string_view kClearScreen =
    "\x1b[40m\x1b[2J\x1b[8C\x1b[0;1;33m";
inline constexpr std::string_view kYellow = "\x1b[33m";
inline constexpr std::string_view kMagenta = "\x1b[35m";
inline constexpr std::string_view kCyan = "\x1b[36m";
inline constexpr std::string_view kGreen = "\x1b[32m";
inline constexpr std::string_view kRed = "\x1b[31m";
inline constexpr std::string_view kBlue = "\x1b[34m";
inline constexpr std::string_view kWhite = "\x1b[37m";

// A piece of a coloured line: the colour sequence put in front of it (none
// for a line copied unchanged) and a slice of the bulletin line. Both are
// views, of the sequences below and of the line read, none of them copied.
// This is the one decision of what colour each piece gets; the colour
// bulletin writes it as escapes (AnsiPieces), the web page draws it (page.h).
struct Piece {
  std::string_view colour;
  std::string_view text;
};

// A coloured line, without its CR LF, as its pieces in order.
using Painted = std::vector<Piece>;

// A line written as it stands, without a colour sequence: it keeps the
// colour the line before left.
inline Painted Unchanged(std::string_view line) { return {{{}, line}}; }

// The bytes of a coloured line in the colour bulletin, in the order they
// are written: each piece's colour sequence, then its text.
std::vector<std::string_view> AnsiPieces(const Painted& line);

// The fixed lines show only their first 66 and last 13 characters: a
// reader keeps no more of them (ReadLineEnds).
inline constexpr size_t kHeadShown = 66;
inline constexpr size_t kTailShown = 13;

// The coloured forms of the fixed lines.
Painted ColourHeader(const LineEnds& line);
Painted ColourHeading(const LineEnds& line);
Painted ColourRule(std::string_view line);
Painted ColourScoreLine(const LineEnds& line);

// Whether line 16 is the no-quest line: an "N" in column 22.
bool IsNoQuestLine(std::string_view line);
Painted ColourNoQuestLine(std::string_view line);

// The two colon-scan values that carry from line 16 to line 17.
struct ColonScan {
  int last_colon = 0;   // column of the rightmost colon
  int label_colon = 0;  // 0: no colon, 1: one colon, else the second's column

  // Scans `line` from its right end; the label colon starts again at 0, the
  // last colon keeps its value when the line holds no colon.
  void Scan(std::string_view line);
};

// A quest line cut at the scanned colons into the label part, the name part,
// " in :" and the days part, in the label and value colours (for example
// kYellow and kBlue). A line the cut does not fit (a count below 0) is the
// label colour and the whole line.
Painted ColourQuestLine(std::string_view line, const ColonScan& scan,
                        std::string_view label_colour,
                        std::string_view value_colour);

}  // namespace zw::ansi

#endif  // ZW_ANSI_COLOURING_H_
