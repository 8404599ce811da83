// The bulletin score.txt: an 80-column page of the top ten and the two
// quests, written line by line from the score file on disk. These functions
// build the text of its lines; the build run writes them.
#ifndef ZW_SCORE_BULLETIN_H_
#define ZW_SCORE_BULLETIN_H_

#include <string>
#include <string_view>

namespace zw::score {

inline constexpr std::string_view kHeading =
    "Character Name          Experience Points          Maze Level     # Days "
    "Played";
inline constexpr std::string_view kRule =
    "--------------------------------------------------------------------------"
    "-----";

// The blanks that centre `text`: half of what it leaves of 80 columns,
// rounded down. A text wider than 80 columns gets none and stands whole.
std::string CentringBlanks(std::string_view text);

// The header text (before centring) for the given date and time texts.
std::string HeaderText(std::string_view date, std::string_view time);

// The 73-column line of one top-ten entry.
std::string ScoreLine(std::string_view name, float experience, float level,
                      float days);

// The texts (before centring) of the two quest lines.
std::string LastQuestText(std::string_view name, float days);
std::string QuickestQuestText(std::string_view name, float days);

}  // namespace zw::score

#endif  // ZW_SCORE_BULLETIN_H_
