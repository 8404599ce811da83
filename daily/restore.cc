#include "restore.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "failure.h"
#include "kept_folders.h"
#include "record_file.h"
#include "removed_slot.h"

namespace zw::daily {
namespace {

constexpr int kChannel = 1;

// A folder path as given, in DOS's way: either separator, no trailing one.
std::string FolderPath(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The parts of DIR/yyyy-mm-dd/SLOT.
struct KeptPath {
  std::string dir;         // "." when the night folder is in the game
                           // directory
  std::string night;       // the night folder's path
  std::string night_name;  // and name
  std::string name;        // the slot folder's name
  int slot = 0;            // 0 when the path is no slot folder
};

KeptPath ParseKeptPath(const std::string& path) {
  KeptPath k;
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return k;
  k.night = path.substr(0, slash);
  k.name = path.substr(slash + 1);
  size_t up = k.night.rfind('/');
  k.night_name = up == std::string::npos ? k.night : k.night.substr(up + 1);
  k.dir = up == std::string::npos ? "." : up == 0 ? "/" : k.night.substr(0, up);
  if (IsNightName(k.night_name)) k.slot = SlotOfFolder(k.name);
  return k;
}

// Fails unless `entry`, at `path`, is the running user's or root's: a
// game user must not be able to make a folder that is restored.
void RefuseOthers(Os& os, const std::string& path, const Entry& entry) {
  if (OwnedByRunOrRoot(entry)) return;
  Ownership owners;
  std::string whose =
      os.OwnerOf(path, &owners) == 0
          ? "it belongs to " + owners.owner + ", this run is " + owners.user
          : "it belongs to another user";
  Fail(kPathFileAccessError, path,
       whose + "; only what the user of the run or root kept is restored");
}

std::string RecordLine(const RosterRecord& r, int slot) {
  return TakeField(r.name()) + " last on:" + TakeField(r.date()) + " to slot " +
         SlotText(slot);
}

}  // namespace

void Restore(Run& run, const std::string& given,
             const std::string& today_text) {
  Session& step = run.session;
  Files& files = run.files;
  Os& os = step.os();
  std::string path = FolderPath(given);
  auto refuse = [&](const std::string& why) {
    Fail(kPathFileAccessError, given, why);
  };

  // 1. The folder: where it is, whose it is, what it holds.
  step.Step(1);
  KeptPath kept = ParseKeptPath(path);
  int slot = kept.slot;
  if (slot == 0) {
    refuse(
        "not a folder that zwdaily --keep-removed made (DIR/yyyy-mm-dd/slot)");
  }
  std::string slot_text = SlotText(slot);
  Folder folder = files.OpenFolder(path);
  RefuseOthers(os, given, folder.entry);
  RefuseOthers(os, kept.night, files.OpenFolder(kept.night).entry);
  SlotFolder held = ReadSlotFolder(files, folder, slot);
  for (const std::string& name : files.NamesIn(folder)) {
    std::optional<Entry> entry = files.LookIn(folder, name);
    bool ours = name == kRemovalFile || name == kRestoredFile ||
                (name.starts_with(".zw-") && name.ends_with(".tmp"));
    if (!ours && (!IsFileOfSlot(slot, name) || !entry ||
                  entry->kind == FileKind::kDirectory)) {
      refuse("holds " + name + ", which is no file of slot " + slot_text);
    }
    if (name == kRemovalFile && entry) {
      RefuseOthers(os, path + "/" + name, *entry);
    }
  }
  if (!held.removal && held.restored) {
    std::optional<Removal> done =
        ParseRemovalFile(files.ReadIn(folder, std::string(kRestoredFile)));
    if (!done)
      refuse(std::string(kRestoredFile) + " is not as zwdaily writes it");
    run.console.WriteLine("Already restored: " +
                          RecordLine(done->record, slot));
    return;
  }
  if (!files.LookIn(folder, std::string(kRemovalFile))) {
    refuse("holds no " + std::string(kRemovalFile));
  }
  if (!held.removal) {
    refuse(std::string(kRemovalFile) + " is not as --keep-removed writes it");
  }
  Removal removal = *held.removal;
  // A removal kept before its files were listed: what the folder holds is
  // the list, written before anything moves.
  bool list_files = !removal.listed;
  if (list_files) {
    removal.listed = true;
    for (const std::string& name : held.slot_files) {
      removal.files.push_back({name, files.LookIn(folder, name)->size});
    }
  }
  // The same removal partly in another folder (a purge cut short before
  // its files were listed) is put together by hand first.
  Folder dir = files.OpenFolder(kept.dir);
  for (const SlotFolder& other : SlotFoldersOf(files, dir, slot)) {
    bool itself = other.night == kept.night_name && other.name == kept.name;
    if (!itself && other.removal && other.removal->record == removal.record &&
        !other.slot_files.empty()) {
      refuse("files of this removal are in " +
             ShownPath(PathOf(dir, other), os, run.words) +
             " too; move them into this folder, then restore it");
    }
  }

  // 2. Nothing in the way: the roster slot vacant (or holding this record,
  // from a restore cut short), and no entry of any kind at a name of the
  // slot's files but the ones this restore put back.
  step.Step(2);
  // A record file is made when missing: the roster must be there already.
  if (!files.Exists("user.maz")) {
    Fail(kPathFileAccessError, "user.maz",
         "no roster in the game directory; nothing was restored");
  }
  files.OpenRecordFile("user.maz", kChannel, kRecordLength);
  auto read_slot = [&] {
    RosterRecord now;
    size_t found = files.ReadRecord(kChannel, slot, now.bytes);
    CompleteRecord(now, found, today_text);
    return now;
  };
  auto refuse_taken = [&](const RosterRecord& now, const std::string& more) {
    Fail(kPathFileAccessError, "user.maz",
         "slot " + slot_text + " is not vacant: " + TakeField(now.name()) +
             " holds it" + more);
  };
  RosterRecord now = read_slot();
  if (now != removal.record && !IsVacant(now)) refuse_taken(now, "");
  // A file that a restore cut short put back counts as restored: the
  // listed file of its size (or the very file kept, given a second name).
  Folder game = files.GameFolder();
  std::vector<std::string> back, in_both, to_move;
  for (const std::string& pattern : {slot_text + ".plr", slot_text + "_*.*"}) {
    for (const std::string& name : files.AllMatching(pattern)) {
      std::optional<Entry> entry = files.LookIn(game, name);
      std::optional<Entry> kept_entry = files.LookIn(folder, name);
      bool listed = false;
      for (const KeptFile& f : removal.files) {
        listed |= f.name == name && entry && f.size == entry->size;
      }
      bool same = entry && kept_entry && entry->volume == kept_entry->volume &&
                  entry->id == kept_entry->id;
      if (!list_files && (listed || same) &&
          entry->kind == FileKind::kRegular && !entry->hidden &&
          !entry->system) {
        (kept_entry ? in_both : back).push_back(name);
        continue;
      }
      Fail(kPathFileAccessError, name,
           "in the way of slot " + slot_text +
               "'s files in the game directory; nothing was restored");
    }
  }
  for (const std::string& name : held.slot_files) {
    if (std::find(in_both.begin(), in_both.end(), name) == in_both.end()) {
      to_move.push_back(name);
    }
  }

  // 3. The files, on disk in the game directory before the record names
  // the player again; never in the place of a file the game wrote
  // meanwhile.
  step.Step(3);
  if (list_files) {
    files.WriteIn(folder, std::string(kRemovalFile), RemovalFileBytes(removal));
  }
  Files::Transfer how = files.TransferBetween(folder, game);
  // What the game did meanwhile stays as it did it: the slot's files go
  // back to the folder, and the run ends saying why.
  auto give_back = [&](Failure& f, const std::vector<std::string>& names,
                       const std::string& why) {
    if (!names.empty()) files.TransferFiles(game, names, folder, how);
    f.reason = why + "; the slot's files are back in " +
               ShownPath(given, os, run.words);
  };
  try {
    if (!to_move.empty()) files.TransferFiles(folder, to_move, game, how);
  } catch (Failure& f) {
    if (f.number != kFileAlreadyExists) throw;
    // Nothing of this run moved; what a restore cut short put back goes
    // back too.
    give_back(f, back, "the game wrote it while the restore ran");
    f.reason += " and the slot stays vacant";
    throw;
  }
  if (!in_both.empty()) {
    files.FlushFolder(game);
    for (const std::string& name : in_both) files.RemoveIn(folder, name);
    files.FlushFolder(folder);
  }
  back.insert(back.end(), in_both.begin(), in_both.end());
  back.insert(back.end(), to_move.begin(), to_move.end());

  // 4. The record, read again just before it is written: a slot taken
  // meanwhile is never written over. A roster that ends before the slot is
  // first given vacant records, so that no record of zero bytes is left.
  step.Step(4);
  now = read_slot();
  if (now != removal.record) {
    if (!IsVacant(now)) {
      try {
        refuse_taken(now, "");
      } catch (Failure& f) {
        give_back(f, back,
                  "slot " + slot_text + " was taken by " +
                      TakeField(now.name()) + " while the restore ran");
        throw;
      }
    }
    int gap = slot;
    for (RosterRecord record; gap > 1; --gap) {
      if (files.ReadRecord(kChannel, gap - 1, record.bytes) ==
          record.bytes.size()) {
        break;
      }
    }
    for (; gap < slot; ++gap) {
      RosterRecord record;
      size_t found = files.ReadRecord(kChannel, gap, record.bytes);
      CompleteRecord(record, found, today_text);
      files.WriteRecord(kChannel, gap, record.bytes);
    }
    files.WriteRecord(kChannel, slot, removal.record.bytes);
  }
  files.Close(kChannel);

  // 5. The folder says the slot is back; a second restore says so too.
  step.Step(5);
  files.RenameIn(folder, std::string(kRemovalFile), std::string(kRestoredFile));
  run.console.WriteLine("Restored: " + RecordLine(removal.record, slot));
  for (const KeptFile& f : removal.files) run.console.WriteLine("  " + f.name);
}

}  // namespace zw::daily
