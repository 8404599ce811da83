// A quest counts once, wherever a run is cut short.
//
// A full run takes the quest-end file out of the game's way before it
// replaces the score file: end.fil is renamed taken.fil, so that whatever
// the game writes afterwards is a new quest, even with the same bytes.
// Before that rename, counted.fil names the score files that count the
// quest: each by a hash of its bytes and where its quest records start.
// The run deletes taken.fil once the bulletin is written, then
// counted.fil. A run that finds taken.fil takes its quest in only when
// score.fil is none of the files counted.fil names; otherwise it keeps the
// quest records of score.fil as they stand, byte for byte. Neither a file
// time nor the clock plays a part.
#ifndef ZW_SCORE_QUEST_COUNT_H_
#define ZW_SCORE_QUEST_COUNT_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zw::score {

inline constexpr std::string_view kQuestEndFile = "end.fil";
inline constexpr std::string_view kTakenFile = "taken.fil";
inline constexpr std::string_view kCountedFile = "counted.fil";

// A score file that counts the quest: the hash of its bytes, and where its
// quest records start (the length of its top ten).
struct CountingFile {
  uint64_t hash = 0;
  uint64_t records_at = 0;
  bool operator==(const CountingFile&) const = default;
};

// The hash of bytes given in pieces (64-bit FNV-1a), and their count.
class ScoreDigest {
 public:
  void Add(std::string_view bytes);
  uint64_t hash() const { return hash_; }
  uint64_t size() const { return size_; }

 private:
  uint64_t hash_ = 14695981039346656037ull;
  uint64_t size_ = 0;
};

// counted.fil: one line a file, its hash in 16 hexadecimal digits, a blank
// and where its quest records start, each line ended by CR LF.
std::string CountedText(std::span<const CountingFile> files);
// The files that `text` names; a line that is not of that form names none.
std::vector<CountingFile> ParseCounted(std::string_view text);

// Of `files`, the one that the score file `bytes` is, or none.
std::optional<CountingFile> CountingFileOf(std::span<const CountingFile> files,
                                           std::string_view bytes);

}  // namespace zw::score

#endif  // ZW_SCORE_QUEST_COUNT_H_
