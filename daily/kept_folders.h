// The folders in which --keep-removed keeps removed players' files, as a
// run finds them: DIR/yyyy-mm-dd/SLOT, each with removed.fil. Only folders
// of the user running the program or of root count: a game user who may
// write into DIR must not be able to make one that a purge continues or a
// restore puts back.
#ifndef ZW_DAILY_KEPT_FOLDERS_H_
#define ZW_DAILY_KEPT_FOLDERS_H_

#include <optional>
#include <string>
#include <vector>

#include "file_services.h"
#include "removed_slot.h"

namespace zw::daily {

// Whether an entry belongs to the user running the program or to root.
bool OwnedByRunOrRoot(const Entry& entry);

struct SlotFolder {
  std::string night;  // the night folder's name
  std::string name;   // the slot folder's name
  // What its removed.fil holds, when it has one that reads as one.
  std::optional<Removal> removal;
  bool restored = false;  // it holds restored.fil
  // The files of the slot in it, as on disk.
  std::vector<std::string> slot_files;
  // Anything else in it but the run's own temporary files.
  bool other_entries = false;
};

// Every folder of slot `slot` in the night folders of `dir` (night folders
// in name order, then slot folders), of the running user or root alone.
std::vector<SlotFolder> SlotFoldersOf(Files& files, const Folder& dir,
                                      int slot);

// What the folder `folder` of slot `slot` holds, as SlotFoldersOf tells it.
SlotFolder ReadSlotFolder(Files& files, const Folder& folder, int slot);

// The path of a slot folder of `dir`, for messages.
std::string PathOf(const Folder& dir, const SlotFolder& f);

}  // namespace zw::daily

#endif  // ZW_DAILY_KEPT_FOLDERS_H_
