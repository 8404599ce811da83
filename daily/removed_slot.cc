#include "removed_slot.h"

#include <algorithm>
#include <charconv>

#include "dos_names.h"
#include "record_file.h"
#include "text_fields.h"

namespace zw::daily {
namespace {

constexpr std::string_view kVacant = "None";
constexpr std::string_view kRemoved = "Removed: ";
constexpr std::string_view kLastOn = " last on:";
constexpr std::string_view kDays = " # days:";

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

}  // namespace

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
  return LeftPart(TakeField(record.name()), kVacant.size()) == kVacant;
}

void MakeVacant(RosterRecord& record) { PutField(kVacant, record.name()); }

std::string RemovalLine(const RosterRecord& record, float days) {
  return std::string(kRemoved) + TakeField(record.name()) +
         std::string(kLastOn) + TakeField(record.date()) + std::string(kDays) +
         NumberItem(days);
}

std::vector<std::vector<std::string>> SlotFiles(Files& files, int slot) {
  std::string slot_text = SlotText(slot);
  std::string first = slot_text + "_1.maz";
  std::vector<std::vector<std::string>> groups(3);
  if (files.Exists(first)) {
    DosName marker = ParseDosName(first);
    for (std::string& name : files.Matching(slot_text + "_*.*")) {
      groups[NameMatches(marker, name) ? 1 : 0].push_back(std::move(name));
    }
  }
  groups[2] = files.Matching(slot_text + ".plr");
  std::erase_if(groups, [](const auto& g) { return g.empty(); });
  return groups;
}

bool IsFileOfSlot(int slot, std::string_view name) {
  std::string slot_text = SlotText(slot);
  return NameMatches(slot_text + ".plr", name) ||
         NameMatches(slot_text + "_*.*", name);
}

std::string NightName(std::string_view date_text) {
  return std::string(date_text.substr(6, 4)) + "-" +
         std::string(date_text.substr(0, 2)) + "-" +
         std::string(date_text.substr(3, 2));
}

bool IsNightName(std::string_view name) {
  return name.size() == 10 && name[4] == '-' && name[7] == '-' &&
         AllDigits(name.substr(0, 4)) && AllDigits(name.substr(5, 2)) &&
         AllDigits(name.substr(8, 2));
}

std::string SlotFolderName(int slot, int n) {
  return SlotText(slot) + (n > 1 ? "-" + std::to_string(n) : "");
}

int SlotOfFolder(std::string_view name) {
  std::string_view slot = name.substr(0, name.find('-'));
  if (slot.size() < name.size() && !AllDigits(name.substr(slot.size() + 1))) {
    return 0;
  }
  if (!AllDigits(slot) || slot[0] == '0' || slot.size() > 2) return 0;
  int n = 0;
  std::from_chars(slot.data(), slot.data() + slot.size(), n);
  return n <= kSlots ? n : 0;
}

std::string RemovalFileBytes(const Removal& removal) {
  std::string bytes = removal.line + "\r\n";
  bytes.append(removal.record.view());
  bytes += "\r\n";
  for (const KeptFile& f : removal.files) {
    bytes += f.name + " " + std::to_string(f.size) + "\r\n";
  }
  return bytes;
}

std::optional<Removal> ParseRemovalFile(std::string_view bytes) {
  // The line holds the name and date fields at fixed places, whatever
  // bytes the name has; only the days' number item ends it.
  constexpr size_t kName = kRemoved.size();
  constexpr size_t kDate = kName + kNameWidth + kLastOn.size();
  constexpr size_t kNumber =
      kDate + (kRecordLength - kNameWidth) + kDays.size();
  if (bytes.size() < kNumber || !bytes.starts_with(kRemoved) ||
      bytes.substr(kName + kNameWidth, kLastOn.size()) != kLastOn ||
      bytes.substr(kNumber - kDays.size(), kDays.size()) != kDays) {
    return std::nullopt;
  }
  size_t end = bytes.find("\r\n", kNumber);
  if (end == std::string_view::npos) return std::nullopt;
  Removal r;
  r.line = std::string(bytes.substr(0, end));
  std::string_view rest = bytes.substr(end + 2);
  if (rest.size() < kRecordLength + 2 ||
      rest.substr(kRecordLength, 2) != "\r\n") {
    return std::nullopt;
  }
  std::copy_n(rest.begin(), kRecordLength, r.record.bytes.begin());
  if (bytes.substr(kName, kNameWidth) !=
          r.record.view().substr(0, kNameWidth) ||
      bytes.substr(kDate, kRecordLength - kNameWidth) !=
          r.record.view().substr(kNameWidth) ||
      IsVacant(r.record)) {
    return std::nullopt;
  }
  rest.remove_prefix(kRecordLength + 2);
  r.listed = !rest.empty();
  while (!rest.empty()) {
    size_t eol = rest.find("\r\n");
    if (eol == std::string_view::npos) return std::nullopt;
    std::string_view line = rest.substr(0, eol);
    size_t blank = line.rfind(' ');
    if (blank == std::string_view::npos || blank == 0 ||
        !AllDigits(line.substr(blank + 1))) {
      return std::nullopt;
    }
    KeptFile f;
    f.name = std::string(line.substr(0, blank));
    std::string_view size = line.substr(blank + 1);
    if (std::from_chars(size.data(), size.data() + size.size(), f.size).ec !=
        std::errc()) {
      return std::nullopt;
    }
    r.files.push_back(std::move(f));
    rest.remove_prefix(eol + 2);
  }
  return r;
}

}  // namespace zw::daily
