#include "kept_folders.h"

namespace zw::daily {

bool OwnedByRunOrRoot(const Entry& entry) {
  return entry.mine || entry.owner == 0;
}

SlotFolder ReadSlotFolder(Files& files, const Folder& folder, int slot) {
  SlotFolder f;
  for (const std::string& name : files.NamesIn(folder)) {
    if (name == kRemovalFile) {
      std::optional<Entry> entry = files.LookIn(folder, name);
      if (entry && entry->kind == FileKind::kRegular &&
          OwnedByRunOrRoot(*entry)) {
        f.removal = ParseRemovalFile(files.ReadIn(folder, name));
      }
      if (!f.removal) f.other_entries = true;
    } else if (name == kRestoredFile) {
      f.restored = true;
    } else if (IsFileOfSlot(slot, name)) {
      f.slot_files.push_back(name);
    } else if (!(name.starts_with(".zw-") && name.ends_with(".tmp"))) {
      f.other_entries = true;
    }
  }
  return f;
}

std::vector<SlotFolder> SlotFoldersOf(Files& files, const Folder& dir,
                                      int slot) {
  std::vector<SlotFolder> found;
  for (const std::string& night : files.NamesIn(dir)) {
    if (!IsNightName(night)) continue;
    std::optional<Entry> entry = files.LookIn(dir, night);
    if (!entry || entry->kind != FileKind::kDirectory ||
        !OwnedByRunOrRoot(*entry)) {
      continue;
    }
    std::optional<Folder> night_folder = files.OpenFolderIn(dir, night);
    for (const std::string& name : files.NamesIn(*night_folder)) {
      if (SlotOfFolder(name) != slot) continue;
      std::optional<Entry> e = files.LookIn(*night_folder, name);
      if (!e || e->kind != FileKind::kDirectory || !OwnedByRunOrRoot(*e)) {
        continue;
      }
      SlotFolder f =
          ReadSlotFolder(files, *files.OpenFolderIn(*night_folder, name), slot);
      f.night = night;
      f.name = name;
      found.push_back(std::move(f));
    }
  }
  return found;
}

std::string PathOf(const Folder& dir, const SlotFolder& f) {
  return dir.path + "/" + f.night + "/" + f.name;
}

}  // namespace zw::daily
