/*
 * Holds the roster-record and file-pattern rules that the purge and the restore share.
 * CompleteRecord, IsVacant and MakeVacant work only on the name and date fields of a 30-byte
 * record. RemovalLine formats the report line. SlotFiles, SlotNames and IsFileOfSlot use the Files
 * services to find a slot's entries through the slot-number patterns.
 */
#include "removed_slot.h"

#include <algorithm>

#include "dos_names.h"
#include "record_file.h"
#include "text_fields.h"

namespace zw::daily {
namespace {

constexpr std::string_view kVacant = "None";
constexpr std::string_view kRemoved = "Removed: ";
constexpr std::string_view kLastOn = " last on:";
constexpr std::string_view kDays = " # days:";

// The patterns of a slot's files: its player file, its maze files, and the
// first maze file that makes them the slot's.
std::string PlayerFile(int slot) { return SlotText(slot) + ".plr"; }
std::string MazeFiles(int slot) { return SlotText(slot) + "_*.*"; }
std::string FirstMazeFile(int slot) { return SlotText(slot) + "_1.maz"; }

}  // namespace

// With found 12, bytes 12 to 19 are blanked and the date is set to today. With found 0 the record
// becomes "None" dated today. A full record is left as read.
void CompleteRecord(RosterRecord& record, size_t found,
                    std::string_view today) {
  if (found == 0) {
    PutField(kVacant, record.name());
    PutField(today, record.date());
  } else if (found < record.bytes.size()) {
    for (size_t i = found; i < kNameWidth; ++i) record.bytes[i] = ' ';
    PutField(today, record.date());
  }
}

bool IsVacant(const RosterRecord& record) {
  // Only the first four characters of the trimmed name are compared, so any name that starts with
  // "None" counts as vacant.
  return LeftPart(TakeField(record.name()), kVacant.size()) == kVacant;
}

void MakeVacant(RosterRecord& record) { PutField(kVacant, record.name()); }

std::string RemovalLine(const RosterRecord& record, float days) {
  return std::string(kRemoved) + TakeField(record.name()) +
         std::string(kLastOn) + TakeField(record.date()) + std::string(kDays) +
         NumberItem(days);
}

std::vector<std::vector<std::string>> SlotFiles(Files& files, int slot) {
  std::string first = FirstMazeFile(slot);
  // Index 0 holds the other maze files, 1 holds the first maze file and 2 holds the player file.
  std::vector<std::vector<std::string>> groups(3);
  if (files.Exists(first)) {
    DosName marker = ParseDosName(first);
    for (std::string& name : files.Matching(MazeFiles(slot))) {
      groups[NameMatches(marker, name) ? 1 : 0].push_back(std::move(name));
    }
  }
  groups[2] = files.Matching(PlayerFile(slot));
  // Empty groups are dropped, so a slot with only 4.plr yields one group and callers must not
  // index by position.
  std::erase_if(groups, [](const auto& g) { return g.empty(); });
  return groups;
}

std::vector<std::string> SlotNames(Files& files, int slot, bool all) {
  std::vector<std::string> names = files.NamesAnswering(PlayerFile(slot));
  // The maze pattern is searched only when `all` is set or the first maze file is present.
  if (all || files.Exists(FirstMazeFile(slot))) {
    std::vector<std::string> mazes = files.NamesAnswering(MazeFiles(slot));
    names.insert(names.end(), mazes.begin(), mazes.end());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool IsFileOfSlot(int slot, std::string_view name) {
  return NameMatches(PlayerFile(slot), name) ||
         NameMatches(MazeFiles(slot), name);
}

}  // namespace zw::daily
