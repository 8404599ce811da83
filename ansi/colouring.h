// The colouring of the bulletin's lines for callers with colour terminals:
// ECMA-48 colour sequences put in front of fixed column slices (lines 1 to
// 15) or of the parts a colon scan finds (the two quest lines).
#ifndef ZW_ANSI_COLOURING_H_
#define ZW_ANSI_COLOURING_H_

#include <string>
#include <string_view>

namespace zw::ansi {

// The coloured forms of the fixed lines, without their CR LF.
std::string ColourHeader(std::string_view line);
std::string ColourHeading(std::string_view line);
std::string ColourRule(std::string_view line);
std::string ColourScoreLine(std::string_view line);

// Whether line 16 is the no-quest line: an "N" in column 22.
bool IsNoQuestLine(std::string_view line);
std::string ColourNoQuestLine(std::string_view line);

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
// "[33m" and "[34m"). A line the cut does not fit (a count below 0) is the
// label colour and the whole line.
std::string ColourQuestLine(std::string_view line, const ColonScan& scan,
                            std::string_view label_colour,
                            std::string_view value_colour);

}  // namespace zw::ansi

#endif  // ZW_ANSI_COLOURING_H_
