/*
 * Builds the text of each bulletin line from plain values. Each number goes through NumberText and
 * is right-aligned by keeping the rightmost characters of a blank-padded text, so a number too
 * wide for its column loses its leading characters and the line keeps its width. The quest lines
 * return Pieces so that a long name is written in place.
 */
#include "bulletin.h"

#include "text_fields.h"

namespace zw::score {
namespace {

// The number text of `v`, right-aligned in `width` columns over `prefix`
// blanks; a longer text loses its leftmost characters.
std::string Column(float v, size_t prefix, size_t width) {
  // Example: DaysColumn(17) pads " 17" with six blanks to nine characters and keeps the last four,
  // "  17".
  return RightPart(std::string(prefix, ' ') + NumberText(v), width);
}

std::string DaysColumn(float days) { return Column(days, 6, 4); }

// Only the first four characters count: "Nonesuch" names no one, while "none" is a name.
bool NamesNoOne(std::string_view name) { return LeftPart(name, 4) == "None"; }

}  // namespace

std::string CentringBlanks(size_t size) {
  return std::string(size > 80 ? 0 : (80 - size) / 2, ' ');
}

std::string HeaderText(std::string_view date, std::string_view time) {
  return "Top Scores for Zandorel's Warren as of: " + std::string(date) +
         " at: " + std::string(time);
}

std::string ScoreLine(std::string_view name, float experience, float level,
                      float days) {
  std::string column(name.substr(0, 20));
  column.resize(20, ' ');
  return column + std::string(9, ' ') + Column(experience, 6, 7) +
         std::string(20, ' ') + Column(level, 1, 2) + std::string(11, ' ') +
         DaysColumn(days);
}

Pieces LastQuestText(std::string_view name, float days) {
  if (NamesNoOne(name))
    return {"No mortal has defeated the DRAGON yet!", {}, {}};
  return {"Last Quest Completed by: ", name,
          " in:" + DaysColumn(days) + " days."};
}

Pieces QuickestQuestText(std::string_view name, float days) {
  if (NamesNoOne(name)) return {std::string(6, ' '), {}, {}};
  return {"Quickest Quest Completed by: ", name,
          " in:" + DaysColumn(days) + " days."};
}

}  // namespace zw::score
