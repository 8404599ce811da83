// The game's files as the tests make and compare them: player files, roster
// records, CR LF lines, a whole game directory, what a directory holds and
// what a run may leave of it. Platform-neutral, for every test program.
#ifndef ZW_TESTS_GAME_FILES_H_
#define ZW_TESTS_GAME_FILES_H_

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zw::e2e {

// A roster record: the name padded to 20 bytes, then the 10-byte date.
std::string Record(std::string_view name, std::string_view date);

// Lines joined, each ended by CR LF.
std::string Lines(const std::vector<std::string>& lines);

// A player file as the game writes it, one field a line: the leading number,
// the name, and fields 3 to 19 with the maze level, experience and days
// played in their places.
std::string PlayerFile(std::string_view name, float level, float experience,
                       float days, std::string_view leading = "1",
                       bool marker = false);

// The first score file, as data/score.fil ships it: ten empty places, no
// last quest, and a quickest quest of 1E+30 days.
std::string FirstScoreFile();

// Fills the current directory with a game every program runs through, on
// 2024-03-15: Aldric (slot 1) played five days ago, Brynn (slot 2, with two
// maze files) has stayed away for years; Aldric's completed quest waits in
// end.fil; the idle limit is 30 days; `bulletin` is score.txt, and score.ans
// and user.bak hold what earlier nights left.
void SetUpGame(const std::string& bulletin);

// What a directory holds, by name: a file's bytes, "link to <target>" for a
// link, "special" for anything else.
using Snapshot = std::map<std::string, std::string>;
Snapshot TakeSnapshot();

// Makes "game" and "kept" in the current directory, and "game" the
// current directory: a game directory beside the folder that keeps its
// removed players (a folder inside the game directory is refused).
void EnterGameBesideKept();

// The game directory with the files of its folders, by their paths from it
// ("2.plr"), and of the keeping folder beside it ("../kept/2024-03-15/2/
// 2.plr"); a folder is "special", as TakeSnapshot has it.
Snapshot Everything();

// `s` with what differs from one game directory to another of the same
// files taken out: in the journals of kept slots, each file's volume, id
// and time ("V:I" and "T"); names a run made up at random (".zw-r-*",
// ".zw-*"), in the names and in the journals.
Snapshot WithoutIdentities(const Snapshot& s);

// How `got` differs from `want`: " missing:x", " differs:y", " extra:z".
std::string Differences(const Snapshot& want, const Snapshot& got);

// What is wrong with `after`, the directory a run that failed or was killed
// left, given the directory `before` it and `clean`, what the run makes
// without a fault: every file must be its old or its new content (the
// roster record by record), and none may be lost that the clean run keeps.
// Files the run writes in place and leaves for the next run to write again
// (`in_place`) may hold anything; the run's temporary files may be left only
// when `leftovers` (the next run removes them); and the web page may be new
// only once the colour bulletin is (PageBeforeBulletin). "" when nothing is
// wrong.
std::string OldOrNew(const Snapshot& before, const Snapshot& clean,
                     const Snapshot& after,
                     const std::set<std::string>& in_place, bool leftovers);

// " score.htm is new before score.ans" when `after` holds the new web page
// of zwansi --html (the one of `clean`) beside an old colour bulletin; ""
// otherwise.
std::string PageBeforeBulletin(const Snapshot& before, const Snapshot& clean,
                               const Snapshot& after);

}  // namespace zw::e2e

#endif  // ZW_TESTS_GAME_FILES_H_
