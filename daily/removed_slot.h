// The rules of a removed slot, written once for the purge, its dry run and
// --restore: the roster record and what makes it vacant, the removal line,
// and the files of a slot (the patterns that name them) and the order the
// purge takes them away in. Where --keep-removed keeps them is
// kept_folders.h; what it writes of them, journal.h.
#ifndef ZW_DAILY_REMOVED_SLOT_H_
#define ZW_DAILY_REMOVED_SLOT_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "file_services.h"

namespace zw::daily {

inline constexpr int kSlots = 50;
inline constexpr int kRecordLength = 30;
inline constexpr size_t kNameWidth = 20;

// One roster record: the name field and the last-on date field.
struct RosterRecord {
  std::array<char, kRecordLength> bytes{};
  std::span<char> name() { return std::span(bytes).first(kNameWidth); }
  std::span<char> date() { return std::span(bytes).subspan(kNameWidth); }
  std::span<const char> name() const {
    return std::span(bytes).first(kNameWidth);
  }
  std::span<const char> date() const {
    return std::span(bytes).subspan(kNameWidth);
  }
  std::string_view view() const { return {bytes.data(), bytes.size()}; }
  bool operator==(const RosterRecord&) const = default;
};

// A record of which `found` bytes came from the roster: past the end of a
// short roster the slot is vacant, dated `today`; cut off inside the
// record, what is there is kept, the rest of the name blank, and the
// player taken as seen `today` rather than as away since year 0.
void CompleteRecord(RosterRecord& record, size_t found, std::string_view today);

// A vacant record's name field begins with "None".
bool IsVacant(const RosterRecord& record);
// Makes the name field "None" and blanks; the date stays.
void MakeVacant(RosterRecord& record);

// The removal report, without its line end: "Removed: ", the name field,
// " last on:", the date field, " # days:" and the days as a number item.
std::string RemovalLine(const RosterRecord& record, float days);

// The files of slot `slot` in the game directory, in the order the purge
// takes them away, in groups: the maze files but the first, the first maze
// file, the player file (every spelling of each, in name order). The maze
// files are the slot's only when its first maze file is there. A group
// goes only once the one before it is gone for good, so that a run cut
// short (or a power cut) leaves the first maze file and the player file,
// and the next night finishes the job.
std::vector<std::vector<std::string>> SlotFiles(Files& files, int slot);
// The slot's names: every entry of the game directory, of any kind (a
// directory, a link that leads nowhere), whose name answers the patterns
// SlotFiles takes the slot's files by, in every spelling, in name order;
// with `all`, the maze files' pattern also when the first maze file is
// not there.
std::vector<std::string> SlotNames(Files& files, int slot, bool all = false);
// Whether `name`, as on disk, is a file of slot `slot`: its player file
// or one of its maze files, in any spelling.
bool IsFileOfSlot(int slot, std::string_view name);

}  // namespace zw::daily

#endif  // ZW_DAILY_REMOVED_SLOT_H_
