// The folders in which --keep-removed keeps removed players' files:
// DIR/yyyy-mm-dd/SLOT (SLOT-2 ... for another removal of the slot that
// night), each with its journal (journal.h). What a run makes there is the
// operator's and private: DIR must be the running user's or root's, and no
// one else may add, remove or rename entries in it; the night and slot
// folders are made private, and one of an earlier version is taken only
// when it is the running user's or root's and no one else may change it.
// A folder that a game user could make or change is never continued or
// restored.
#ifndef ZW_DAILY_KEPT_FOLDERS_H_
#define ZW_DAILY_KEPT_FOLDERS_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "file_services.h"
#include "journal.h"
#include "program.h"

namespace zw::daily {

// A folder path as the operator gave it, in DOS's way: either separator,
// no final one.
std::string FolderPath(std::string path);

// The night folder of a date text (mm-dd-yyyy): yyyy-mm-dd.
std::string NightName(std::string_view date_text);
// Whether `name` is a night folder's name.
bool IsNightName(std::string_view name);
// The folder of the `n`-th removal of slot `slot` in one night: "7",
// "7-2", ...
std::string SlotFolderName(int slot, int n);
// The slot of a slot folder's name, or 0 when it is none.
int SlotOfFolder(std::string_view name);

// Where a removal is kept: DIR/NIGHT/FOLDER.
struct KeptPlace {
  std::string dir;     // DIR; "." for a night folder of the game directory
  std::string night;   // its name, yyyy-mm-dd
  std::string folder;  // its name, SLOT or SLOT-n
  int slot = 0;
  std::string NightPath() const;
  std::string Path() const;
};
// The place a slot folder's path names, or none when it names no slot
// folder (DIR/yyyy-mm-dd/SLOT).
std::optional<KeptPlace> ParseKeptPath(const std::string& path);

// Whether an entry belongs to the user running the program or to root.
bool OwnedByRunOrRoot(const Entry& entry);

// Fails with "Path/File access error" naming `folder` unless the running
// user or root owns it and no one else may add, remove or rename entries
// in it; `what` says what it is for ("removed players' files are kept").
void CheckKeptFolder(Run& run, const Folder& folder, const std::string& what);

// What a slot folder holds.
struct SlotFolder {
  KeptPlace place;
  std::optional<Removal> removal;       // removed.fil, when it reads as one
  bool removal_unread = false;          // a removed.fil that does not
  bool restored = false;                // restored.fil is there
  bool restoring = false;               // restoring.fil is there
  std::vector<std::string> slot_files;  // files of the slot, as on disk
  std::vector<std::string> aside;       // names a removal was taking away
  bool other_entries = false;           // anything else but the run's own
                                        // temporary files
  // Nothing of a removal is in it: a folder a run made and was cut short
  // in before it wrote removed.fil.
  bool Empty() const;
  // A removal that did not end: its journal lacks "complete" (an earlier
  // version's never has it).
  bool Unfinished() const;
};

// What the folder `folder` of slot `slot` holds. Only a removed.fil of the
// running user's or root's is read.
SlotFolder ReadSlotFolder(Files& files, const Folder& folder, int slot);

// Every slot folder of `dir` (DIR as the operator gave it, `dir_path`), of
// the running user or root alone, night folders in name order, then slot
// folders; of slot `slot`, or of every slot when it is 0.
std::vector<SlotFolder> SlotFoldersIn(Files& files, const Folder& dir,
                                      const std::string& dir_path, int slot);

// A line on standard error about `path`, which does not end the run.
void Note(Run& run, const std::string& path, const std::string& text);

// Where names of the game directory are taken away to be judged
// (Files::TakeAwayThrough), where the system removes no file by its
// handle: the slot folder on the game directory's mount, else a private
// folder of the run's own in the game directory, made when first needed
// and named in the journal (`name_it`) before it is made.
class Aside {
 public:
  Aside(Run& run, const Folder& slot_folder, bool same_mount,
        const std::string& named,
        std::function<void(const std::string&)> name_it);
  const Folder& Get();
  // Flushes the folder of the run's own, when there is one.
  void Flush();
  // Removes the folder of the run's own, when there is one.
  void Remove();
  // Finishes what a run cut short left being taken away, in the slot
  // folder and in the folder of the run's own: the entries of `journal`'s
  // files, and the very files kept in the slot folder, go; anything else
  // goes back to its name in the game directory, or stays where it is,
  // named on standard error.
  void Finish(const Removal& journal);

 private:
  void FinishIn(const Folder& aside, const Removal& journal);
  Run& run_;
  const Folder& slot_folder_;
  bool same_mount_;
  std::string name_;
  std::optional<Folder> own_;
  std::function<void(const std::string&)> name_it_;
};

}  // namespace zw::daily

#endif  // ZW_DAILY_KEPT_FOLDERS_H_
