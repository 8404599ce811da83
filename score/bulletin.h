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

// A line of the bulletin in three pieces: a name a player chose stands in
// the middle, written as it is read, never copied.
struct Pieces {
  std::string head;
  std::string_view middle;
  std::string tail;
  size_t size() const { return head.size() + middle.size() + tail.size(); }
};

// The blanks that centre a text of `size` characters: half of what it
// leaves of 80 columns, rounded down. A text wider than 80 columns gets none
// and stands whole.
std::string CentringBlanks(size_t size);

// The header text (before centring) for the given date and time texts.
std::string HeaderText(std::string_view date, std::string_view time);

// The 73-column line of one top-ten entry; of the name, only the first 20
// characters show.
std::string ScoreLine(std::string_view name, float experience, float level,
                      float days);

// The texts (before centring) of the two quest lines.
Pieces LastQuestText(std::string_view name, float days);
Pieces QuickestQuestText(std::string_view name, float days);

}  // namespace zw::score

#endif  // ZW_SCORE_BULLETIN_H_
