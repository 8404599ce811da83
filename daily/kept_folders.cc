/*
 * Names, parses and inspects the kept layout DIR/yyyy-mm-dd/SLOT or SLOT-n. Small helpers turn
 * date texts and slot numbers into folder names and back, and ParseKeptPath splits a normalized
 * path into a KeptPlace that Path joins again. CheckKeptFolder rejects folders that are not the
 * run's or root's, or that others may change. ReadSlotFolder sorts one slot folder's names into a
 * SlotFolder, and SlotFoldersIn walks owned night folders, then owned slot folders. Aside picks
 * where taken-away names go, which is the slot folder on the same mount or else a folder of the
 * run's own named through a callback before it is made, and Finish settles what a run cut short
 * left there.
 */
#include "kept_folders.h"

#include <algorithm>
#include <charconv>

#include "failure.h"
#include "run_names.h"

namespace zw::daily {
namespace {

// False on empty text, so a missing field never passes as a number.
bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

// Each "{user}" of `text` replaced by `user`, each "{}" by `folder`.
std::string Fill(std::string_view text, const std::string& user,
                 const std::string& folder) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i).starts_with("{user}")) {
      out += user;
      // Adding 5 here plus the loop's ++i skips all six characters of "{user}", just as the ++i
      // below skips the second character of "{}".
      i += 5;
    } else if (text.substr(i).starts_with("{}")) {
      out += folder;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string FolderPath(std::string path) {
  // Backslashes become slashes and trailing slashes are dropped, but a lone "/" stays: "kept\\"
  // gives "kept".
  std::replace(path.begin(), path.end(), '\\', '/');
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Takes mm-dd-yyyy by position, so "03-15-2024" gives "2024-03-15".
std::string NightName(std::string_view date_text) {
  return std::string(date_text.substr(6, 4)) + "-" +
         std::string(date_text.substr(0, 2)) + "-" +
         std::string(date_text.substr(3, 2));
}

// Checks shape only: digits in the 4, 2 and 2 places with dashes at 4 and 7, not that month and
// day are in range.
bool IsNightName(std::string_view name) {
  return name.size() == 10 && name[4] == '-' && name[7] == '-' &&
         AllDigits(name.substr(0, 4)) && AllDigits(name.substr(5, 2)) &&
         AllDigits(name.substr(8, 2));
}

// The first removal of a night has no suffix, and n of 2 or more adds "-n": (7, 3) gives "7-3".
std::string SlotFolderName(int slot, int n) {
  return SlotText(slot) + (n > 1 ? "-" + std::to_string(n) : "");
}

int SlotOfFolder(std::string_view name) {
  // The slot is the text before the first dash; when there is a dash, all after it must be digits,
  // so "7-2" gives 7 while "7-x" and "7-" give 0.
  std::string_view slot = name.substr(0, name.find('-'));
  if (slot.size() < name.size() && !AllDigits(name.substr(slot.size() + 1))) {
    return 0;
  }
  // A leading zero ("07", "0") or more than two digits gives 0, so the number always fits before
  // from_chars; a value above kSlots also gives 0.
  if (!AllDigits(slot) || slot[0] == '0' || slot.size() > 2) return 0;
  int n = 0;
  std::from_chars(slot.data(), slot.data() + slot.size(), n);
  return n <= kSlots ? n : 0;
}

std::string KeptPlace::NightPath() const {
  // A root dir avoids a doubled slash: dir "/" gives "/2024-03-15".
  return dir == "/" ? "/" + night : dir + "/" + night;
}

std::string KeptPlace::Path() const { return NightPath() + "/" + folder; }

std::optional<KeptPlace> ParseKeptPath(const std::string& path) {
  size_t slash = path.rfind('/');
  // The last component is the slot folder and the one before it the night, so a single name such
  // as "7" or "/7" gives none.
  if (slash == std::string::npos || slash == 0) return std::nullopt;
  KeptPlace k;
  k.folder = path.substr(slash + 1);
  std::string night = path.substr(0, slash);
  size_t up = night.rfind('/');
  k.night = up == std::string::npos ? night : night.substr(up + 1);
  // With no second slash the night is taken as relative, ".", and a night just under the root gets
  // "/", so NightPath rebuilds the same path; "C:/kept/..." keeps "C:/kept" as dir.
  k.dir = up == std::string::npos ? "." : up == 0 ? "/" : night.substr(0, up);
  k.slot = SlotOfFolder(k.folder);
  // A trailing slash leaves folder empty, so its slot is 0 and the path gives none.
  if (!IsNightName(k.night) || k.slot == 0) return std::nullopt;
  return k;
}

// Owner 0 is root's user id.
bool OwnedByRunOrRoot(const Entry& entry) {
  return entry.mine || entry.owner == 0;
}

void CheckKeptFolder(Run& run, const Folder& folder, const std::string& what) {
  Os& os = run.session.os();
  const PlatformWords& words = run.words;
  if (!OwnedByRunOrRoot(folder.entry)) {
    Ownership owners;
    // OwnerOf returning 0 means both names were found; otherwise the message and the take_folder
    // hint use generic words.
    bool named = os.OwnerOf(folder.path, &owners) == 0;
    std::string whose =
        named ? "it belongs to " + owners.owner + ", this run is " + owners.user
              : "it belongs to another user";
    Fail(kPathFileAccessError, folder.path,
         whose + "; " + what + " only in a " + std::string(words.directory) +
             " of the user of the run or root: " +
             Fill(words.take_folder, named ? owners.user : "that user",
                  ShownPath(folder.path, os, words)));
  }
  if (run.files.OthersMayChange(folder)) {
    Fail(kPathFileAccessError, folder.path,
         "another user may add, remove or rename files in it; " + what +
             " only where no one else may: " +
             Fill(words.make_private, "", ShownPath(folder.path, os, words)));
  }
}

// Any journal, readable or not, either marker, a slot file, an aside name or a foreign entry makes
// the folder non-empty; only temporary names are ignored.
bool SlotFolder::Empty() const {
  return !removal && !removal_unread && !restored && !restoring &&
         slot_files.empty() && aside.empty() && !other_entries;
}

// A restored folder is never unfinished, even when its journal lacks complete.
bool SlotFolder::Unfinished() const {
  return removal && !removal->complete && !restored;
}

SlotFolder ReadSlotFolder(Files& files, const Folder& folder, int slot) {
  SlotFolder f;
  // Names are tested in this order, so the journal and marker names win over a slot-file or
  // gone-name match.
  for (const std::string& name : files.NamesIn(folder)) {
    if (name == kRemovalFile) {
      std::optional<Entry> entry = files.LookIn(folder, name);
      if (entry && entry->kind == FileKind::kRegular &&
          OwnedByRunOrRoot(*entry)) {
        // Only a regular removed.fil of the run's or root's is parsed; a link, another user's file
        // or one that does not parse leaves removal empty and sets removal_unread.
        f.removal = ParseRemovalFile(files.ReadIn(folder, name));
      }
      f.removal_unread = !f.removal;
    } else if (name == kRestoredFile) {
      f.restored = true;
    } else if (name == kRestoringFile) {
      f.restoring = true;
    } else if (IsFileOfSlot(slot, name)) {
      f.slot_files.push_back(name);
    } else if (IsGoneName(name)) {
      f.aside.push_back(name);
    } else if (!IsTemporaryName(name)) {
      f.other_entries = true;
    }
  }
  return f;
}

std::vector<SlotFolder> SlotFoldersIn(Files& files, const Folder& dir,
                                      const std::string& dir_path, int slot) {
  std::vector<SlotFolder> found;
  // A lookup or open that fails skips the entry instead of failing the run; slot 0 accepts every
  // slot.
  for (const std::string& night : files.NamesIn(dir)) {
    if (!IsNightName(night)) continue;
    std::optional<Entry> entry = files.LookIn(dir, night);
    if (!entry || entry->kind != FileKind::kDirectory ||
        !OwnedByRunOrRoot(*entry)) {
      continue;
    }
    std::optional<Folder> night_folder = files.OpenFolderIn(dir, night);
    if (!night_folder) continue;
    for (const std::string& name : files.NamesIn(*night_folder)) {
      int of = SlotOfFolder(name);
      if (of == 0 || (slot != 0 && of != slot)) continue;
      std::optional<Entry> e = files.LookIn(*night_folder, name);
      if (!e || e->kind != FileKind::kDirectory || !OwnedByRunOrRoot(*e)) {
        continue;
      }
      std::optional<Folder> folder = files.OpenFolderIn(*night_folder, name);
      if (!folder) continue;
      SlotFolder f = ReadSlotFolder(files, *folder, of);
      // The place takes dir_path as the caller gave it, with the night and folder names as read.
      f.place = {dir_path, night, name, of};
      found.push_back(std::move(f));
    }
  }
  return found;
}

void Note(Run& run, const std::string& path, const std::string& text) {
  // The path goes through ShownPath and the text through Printable before the warning.
  run.console.Warn("zwdaily: " + ShownPath(path, run.session.os(), run.words) +
                   ": " + Printable(text, run.words));
}

Aside::Aside(Run& run, const Folder& slot_folder, bool same_mount,
             const std::string& named,
             std::function<void(const std::string&)> name_it)
    : run_(run),
      slot_folder_(slot_folder),
      same_mount_(same_mount),
      name_(named),
      name_it_(std::move(name_it)) {
  // A name taken from the journal is reopened only when it is the run's own directory that no one
  // else may change; otherwise own_ stays empty and Get makes a new one.
  if (!name_.empty()) {
    Folder game = run_.files.GameFolder();
    std::optional<Entry> there = run_.files.LookIn(game, name_);
    // Only a folder of the run's own, which no one else may change.
    if (there && there->kind == FileKind::kDirectory && there->mine) {
      own_ = run_.files.OpenFolderIn(game, name_);
      if (own_ && run_.files.OthersMayChange(*own_)) own_.reset();
    }
  }
}

const Folder& Aside::Get() {
  // On the game directory's mount the slot folder itself takes the names, and no folder of the
  // run's own is made.
  if (same_mount_) return slot_folder_;
  if (!own_) {
    Files& files = run_.files;
    Folder game = files.GameFolder();
    // Named in the journal before it is made, so that a run cut short
    // anywhere leaves no folder that the next one does not know.
    for (int tries = 0; !own_ && tries < 16; ++tries) {
      name_ = std::string(kRunNamePrefix) + files.RandomName();
      name_it_(name_);
      own_ = files.MakeFolderIn(game, name_);
    }
    if (!own_) FailOn(name_, EEXIST);
  }
  return *own_;
}

void Aside::Flush() {
  if (own_) run_.files.FlushFolder(*own_);
}

void Aside::Remove() {
  // After removal, own_ is cleared, so a second Remove does nothing.
  if (!own_) return;
  Files& files = run_.files;
  if (!files.NamesIn(*own_).empty()) return;  // named on standard error
  files.RemoveFolderIn(files.GameFolder(), name_, *own_);
  files.FlushDirectory();
  own_.reset();
}

void Aside::Finish(const Removal& journal) {
  // The slot folder is settled first, then the run's own folder when one is open.
  FinishIn(slot_folder_, journal);
  if (own_) FinishIn(*own_, journal);
}

void Aside::FinishIn(const Folder& aside, const Removal& journal) {
  Files& files = run_.files;
  Folder game = files.GameFolder();
  bool changed = false;
  for (const std::string& name : files.NamesIn(aside)) {
    if (!IsGoneName(name)) continue;
    // GoneNameOf gives the name the entry had in the game directory.
    std::string of(GoneNameOf(name));
    std::optional<Entry> there = files.LookIn(aside, name);
    if (!there) continue;
    std::optional<Entry> held = files.LookIn(slot_folder_, of);
    const KeptFile* listed = journal.Find(of);
    // journals: the entry is the very file the journal identified, compared by the game
    // directory's id rules.
    bool journals = listed && listed->identified &&
                    SameFile(*there, AsEntry(*listed), game.entry.stable_ids);
    // same: only in the slot folder itself, the entry is the very file already kept at its
    // original name.
    bool same = held && &aside == &slot_folder_ &&
                SameFile(*there, *held, aside.entry.stable_ids);
    // Set for every gone entry still present, so flushing happens even when a move back fails.
    changed = true;
    // An entry is dropped only when something stands at its name in the slot folder and the entry
    // is that file or the journal's; otherwise it moves back.
    if (held && (journals || same)) {
      files.RemoveIn(aside, name);
      continue;
    }
    try {
      // A Failure here leaves the entry in place with a note, and the loop goes on to the next
      // name.
      files.MoveName(aside, name, game, of);
    } catch (const Failure&) {
      Note(run_, aside.path + "/" + name,
           "stood at " + of +
               " when a removal was cut short, and is left here since "
               "something has that name now; it is another user's, not a "
               "kept file");
    }
  }
  // The aside folder is flushed before the directory.
  if (changed) {
    files.FlushFolder(aside);
    files.FlushDirectory();
  }
}

}  // namespace zw::daily
