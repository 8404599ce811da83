// The rules of a removed slot, written once for the purge, its dry run and
// --restore: the roster record and what makes it vacant, the removal line,
// the files of a slot and the order the purge takes them away in, and how
// --keep-removed keeps them: DIR/yyyy-mm-dd/SLOT (SLOT-2 ... for another
// removal of the slot that night), with removed.fil beside the files.
#ifndef ZW_DAILY_REMOVED_SLOT_H_
#define ZW_DAILY_REMOVED_SLOT_H_

#include <array>
#include <cstdint>
#include <optional>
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
// Whether `name`, as on disk, is a file of slot `slot`: its player file
// or one of its maze files, in any spelling.
bool IsFileOfSlot(int slot, std::string_view name);

// The kept files of a removal.
inline constexpr std::string_view kRemovalFile = "removed.fil";
// What removed.fil becomes once the slot is restored.
inline constexpr std::string_view kRestoredFile = "restored.fil";

// The night folder of a date text (mm-dd-yyyy): yyyy-mm-dd.
std::string NightName(std::string_view date_text);
// Whether `name` is a night folder's name.
bool IsNightName(std::string_view name);
// The folder of the `n`-th removal of slot `slot` in one night: "7",
// "7-2", ...
std::string SlotFolderName(int slot, int n);
// The slot of a slot folder's name, or 0 when it is none.
int SlotOfFolder(std::string_view name);

// What removed.fil holds: the removal line, the record as it was, and the
// slot's files with their sizes (none in a file made before the files were
// listed).
struct KeptFile {
  std::string name;
  int64_t size = 0;
  bool operator==(const KeptFile&) const = default;
};
struct Removal {
  std::string line;  // without its line end
  RosterRecord record;
  bool listed = true;
  std::vector<KeptFile> files;
};
// The bytes of removed.fil: each line ended by CR LF.
std::string RemovalFileBytes(const Removal& removal);
// removed.fil read back, or none when it is not as RemovalFileBytes (or a
// run before the files were listed) writes it.
std::optional<Removal> ParseRemovalFile(std::string_view bytes);

}  // namespace zw::daily

#endif  // ZW_DAILY_REMOVED_SLOT_H_
