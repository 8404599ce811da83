// The game's files as tests write them: player files, roster records and
// CR LF lines. Platform-neutral, for every test program.
#ifndef ZW_TESTS_GAME_FILES_H_
#define ZW_TESTS_GAME_FILES_H_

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

}  // namespace zw::e2e

#endif  // ZW_TESTS_GAME_FILES_H_
