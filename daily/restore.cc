#include "restore.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "failure.h"
#include "journal.h"
#include "kept_folders.h"
#include "record_file.h"
#include "removed_slot.h"
#include "run_names.h"

namespace zw::daily {
namespace {

constexpr int kChannel = 1;

// Fails unless `folder` is the running user's or root's and no one else
// may change it: a game user must not be able to make or change a folder
// that is restored.
void RefuseOthers(Run& run, const Folder& folder) {
  try {
    CheckKeptFolder(run, folder, "removed players' files are restored");
  } catch (Failure& f) {
    f.number = kPathFileAccessError;
    throw;
  }
}

std::string RecordLine(const RosterRecord& r, int slot) {
  return TakeField(r.name()) + " last on:" + TakeField(r.date()) + " to slot " +
         SlotText(slot);
}

// A file to put back: the journal's line, what is kept, and how it comes
// back.
struct Back {
  KeptFile listed;
  std::optional<Entry> kept;  // in the slot folder, when it is still there
  Staged staged;
};

// The state of one restore, from its folder and its journals.
struct Restoring {
  Restoring(Run& r, const std::string& g) : run(r), files(r.files), given(g) {}
  Run& run;
  Files& files;
  std::string given;  // as the operator gave it
  KeptPlace place;
  int slot = 0;
  Folder night;
  Folder folder;
  Folder game;
  Removal removal;
  bool same_mount = true;
  std::vector<Back> files_back;
  bool resumed = false;  // restoring.fil was there
  std::string today;

  [[noreturn]] void Refuse(const std::string& why) {
    Fail(kPathFileAccessError, given, why);
  }
};

// Whether the entry `name` of the game directory is provably the kept file
// it is to become: the very file, or a copy this restore made, byte for
// byte.
bool IsBack(Restoring& r, const Back& b, const std::string& name) {
  std::optional<Entry> here = r.files.LookIn(r.game, name);
  if (!here || !b.kept) return false;
  if (!b.staged.copied) {
    return SameFile(*here, *b.kept, r.game.entry.stable_ids);
  }
  return here->kind == FileKind::kRegular &&
         r.files.SameBytes(r.game, name, r.folder, b.listed.name);
}

// Step 1: the folder and its journal.
void ReadFolder(Restoring& r) {
  Files& files = r.files;
  std::optional<KeptPlace> place = ParseKeptPath(FolderPath(r.given));
  if (!place) {
    r.Refuse(
        "not a folder that zwdaily --keep-removed made (DIR/yyyy-mm-dd/slot)");
  }
  r.place = *place;
  r.slot = place->slot;
  r.folder = files.OpenFolder(FolderPath(r.given));
  r.night = files.OpenFolder(place->NightPath());
  RefuseOthers(r.run, r.folder);
  RefuseOthers(r.run, r.night);
  r.game = files.GameFolder();
  r.same_mount =
      files.TransferBetween(r.folder, r.game) == Files::Transfer::kMove;
}

}  // namespace

void Restore(Run& run, const std::string& given,
             const std::string& today_text) {
  Session& step = run.session;
  Files& files = run.files;
  Restoring r(run, given);
  r.today = today_text;

  // 1. The folder: where it is, whose it is, what it holds.
  step.Step(1);
  ReadFolder(r);
  std::string slot_text = SlotText(r.slot);
  SlotFolder held = ReadSlotFolder(files, r.folder, r.slot);
  for (const std::string& name : files.NamesIn(r.folder)) {
    std::optional<Entry> entry = files.LookIn(r.folder, name);
    bool ours = name == kRemovalFile || name == kRestoredFile ||
                name == kRestoringFile || IsTemporaryName(name) ||
                IsGoneName(name);
    if (!ours && (!IsFileOfSlot(r.slot, name) || !entry ||
                  entry->kind == FileKind::kDirectory)) {
      r.Refuse("holds " + name + ", which is no file of slot " + slot_text);
    }
    if ((name == kRemovalFile || name == kRestoringFile) && entry &&
        !OwnedByRunOrRoot(*entry)) {
      Fail(kPathFileAccessError, r.folder.path + "/" + name,
           "it belongs to another user; only what the user of the run or "
           "root kept is restored");
    }
  }
  if (!held.removal && !held.removal_unread && held.restored) {
    std::optional<Removal> done =
        ParseRemovalFile(files.ReadIn(r.folder, std::string(kRestoredFile)));
    if (!done) {
      r.Refuse(std::string(kRestoredFile) + " is not as zwdaily writes it");
    }
    // A restore cut short as it closed its journal.
    if (held.restoring) {
      files.RemoveIn(r.folder, std::string(kRestoringFile));
      files.FlushFolder(r.folder);
    }
    run.console.WriteLine("Already restored: " +
                          RecordLine(done->record, r.slot));
    return;
  }
  if (!held.removal && !held.removal_unread) {
    r.Refuse("holds no " + std::string(kRemovalFile));
  }
  if (!held.removal) {
    r.Refuse(std::string(kRemovalFile) + " is not as --keep-removed writes it");
  }
  r.removal = *held.removal;
  // An earlier version's removal is finished to the restore; this
  // version's is finished once it says "complete".
  bool unfinished =
      r.removal.format == Removal::Format::kJournal && !r.removal.complete;
  bool journal_again = false;
  if (r.removal.format == Removal::Format::kUnlisted) {
    // What the folder holds is the list, written before anything moves.
    for (const std::string& name : held.slot_files) {
      KeptFile f;
      f.name = name;
      f.size = files.LookIn(r.folder, name)->size;
      r.removal.Add(f);
    }
    r.removal.format = Removal::Format::kSized;
    journal_again = true;
  }
  // An earlier version's removal split over two folders (a purge cut
  // short, then taken up in a folder of its own) is put together in this
  // one, its files listed here before they move.
  Folder dir = files.OpenFolder(r.place.dir);
  std::vector<std::pair<Folder, std::string>> merged;
  if (r.removal.format != Removal::Format::kJournal) {
    for (const SlotFolder& other :
         SlotFoldersIn(files, dir, r.place.dir, r.slot)) {
      bool itself = other.place.night == r.place.night &&
                    other.place.folder == r.place.folder;
      if (itself || !other.removal ||
          other.removal->format == Removal::Format::kJournal ||
          other.removal->record != r.removal.record) {
        continue;
      }
      Folder there = *files.OpenFolderIn(
          *files.OpenFolderIn(dir, other.place.night), other.place.folder);
      RefuseOthers(run, there);
      for (const std::string& name : other.slot_files) {
        if (files.LookIn(r.folder, name)) {
          r.Refuse("files of this removal are in " +
                   ShownPath(other.place.Path(), step.os(), run.words) +
                   " too, and " + name +
                   " in both; move the one to keep into this folder, then "
                   "restore it");
        }
        KeptFile f;
        f.name = name;
        f.size = files.LookIn(there, name)->size;
        if (!r.removal.Find(name)) r.removal.Add(f);
        journal_again = true;
      }
      merged.emplace_back(std::move(there), other.place.Path());
    }
  }
  std::optional<RestoreJournal> restoring;
  if (held.restoring) {
    restoring =
        ParseRestoringFile(files.ReadIn(r.folder, std::string(kRestoringFile)));
    if (!restoring) {
      r.Refuse(std::string(kRestoringFile) + " is not as zwdaily writes it");
    }
    r.resumed = true;
  }

  // 2. Each kept file is the journal's: the very file removed, or a copy
  // the run made (the running user's, of the listed size).
  step.Step(2);
  std::unordered_map<std::string, const Staged*> staged_as;
  if (restoring) {
    for (const Staged& s : restoring->files) staged_as[s.name] = &s;
  }
  for (const KeptFile& f : r.removal.files) {
    Back b;
    b.listed = f;
    b.kept = files.LookIn(r.folder, f.name);
    bool moving_in = std::any_of(merged.begin(), merged.end(), [&](auto& m) {
      return files.LookIn(m.first, f.name).has_value();
    });
    if (b.kept) {
      bool kind =
          b.kept->kind == (f.link ? FileKind::kLink : FileKind::kRegular);
      bool same = f.identified &&
                  SameFile(*b.kept, AsEntry(f), r.folder.entry.stable_ids);
      bool copy = b.kept->mine && b.kept->kind == FileKind::kRegular &&
                  b.kept->size == f.size;
      bool earlier = !f.identified && OwnedByRunOrRoot(*b.kept) &&
                     (r.removal.format == Removal::Format::kUnlisted ||
                      b.kept->size == f.size);
      if (!kind || !(same || copy || earlier)) {
        Fail(kPathFileAccessError, r.folder.path + "/" + f.name,
             "not the file that was kept; nothing was restored");
      }
      b.staged.copied = !r.same_mount || (f.identified && !same) ||
                        f.link != (b.kept->kind == FileKind::kLink);
      if (f.link && !r.same_mount) {
        Fail(kPathFileAccessError, r.folder.path + "/" + f.name,
             "a link, which cannot be put back from another file system; "
             "nothing was restored");
      }
    } else if (!moving_in && !restoring && !unfinished) {
      Fail(kPathFileAccessError, r.folder.path + "/" + f.name,
           "listed in " + std::string(kRemovalFile) +
               " but not there; nothing was restored");
    }
    b.staged.name = f.name;
    if (auto s = staged_as.find(f.name); s != staged_as.end()) {
      b.staged = *s->second;
    }
    r.files_back.push_back(std::move(b));
  }
  std::unordered_map<std::string, const Back*> back_of;
  for (const Back& b : r.files_back) back_of[b.listed.name] = &b;

  // 3. Nothing in the way: the roster slot vacant (or holding this record,
  // from a restore cut short, or this player, from a removal cut short), and
  // no entry of any kind at a name of the slot's files but the kept files
  // this restore put back, and those of a removal cut short never moved.
  step.Step(3);
  // A record file is made when missing: the roster must be there already.
  if (!files.Exists("user.maz")) {
    Fail(kPathFileAccessError, "user.maz",
         InTerms("no roster in the game {directory}; nothing was restored",
                 run.words));
  }
  files.OpenRecordFile("user.maz", kChannel, kRecordLength);
  auto read_slot = [&] {
    RosterRecord now;
    size_t found = files.ReadRecord(kChannel, r.slot, now.bytes);
    CompleteRecord(now, found, today_text);
    return now;
  };
  auto same_player = [&](const RosterRecord& now) {
    return std::equal(now.name().begin(), now.name().end(),
                      r.removal.record.name().begin());
  };
  auto slot_taken = [&](const RosterRecord& now) {
    return now != r.removal.record && !IsVacant(now) &&
           !(unfinished && same_player(now));
  };
  auto refuse_taken = [&](const RosterRecord& now) {
    Fail(kPathFileAccessError, "user.maz",
         "slot " + slot_text + " is not vacant: " + TakeField(now.name()) +
             " holds it");
  };
  RosterRecord now = read_slot();
  if (slot_taken(now)) refuse_taken(now);
  // What stands in the game directory at a name of the slot's files, as a
  // listing of it shows now: the game may have written meanwhile.
  auto in_the_way = [&]() -> std::optional<std::string> {
    std::vector<std::string> names = files.NamesIn(r.game);
    std::erase_if(names, [&](const std::string& name) {
      return !IsFileOfSlot(r.slot, name);
    });
    for (const std::string& name : names) {
      auto found = back_of.find(name);
      if (found != back_of.end()) {
        const Back* b = found->second;
        // Put back by a restore cut short, and checked then.
        if (restoring && !b->kept) continue;
        if (restoring && IsBack(r, *b, name)) continue;
        // Never moved, by a removal cut short: the player's own.
        std::optional<Entry> here = files.LookIn(r.game, name);
        if (unfinished && !b->kept && here && b->listed.identified &&
            SameFile(*here, AsEntry(b->listed), r.game.entry.stable_ids)) {
          continue;
        }
      }
      return name;
    }
    return std::nullopt;
  };
  if (std::optional<std::string> name = in_the_way()) {
    Fail(kPathFileAccessError, *name,
         "in the way of slot " + slot_text +
             InTerms("'s files in the game {directory}; nothing was restored",
                     run.words));
  }
  // A staged name of a restore cut short holds the kept file, or it is not
  // this restore's.
  for (const Back& b : r.files_back) {
    if (!restoring || !b.kept) continue;
    if (files.LookIn(r.game, b.staged.staged) &&
        !IsBack(r, b, b.staged.staged)) {
      Fail(kPathFileAccessError, b.staged.staged,
           "not the file this restore put there; nothing was restored");
    }
  }

  // 4. The journal of the restore, before anything moves: the names the
  // files come back under first, and whether each is copied.
  step.Step(4);
  files.MakePrivate(r.night);
  files.MakePrivate(r.folder);
  files.RemoveLeftoversIn(r.folder);
  if (journal_again) {
    files.WriteIn(r.folder, std::string(kRemovalFile),
                  RemovalFileBytes(r.removal));
  }
  for (auto& [there, path] : merged) {
    for (const std::string& name : files.NamesIn(there)) {
      if (!IsFileOfSlot(r.slot, name)) continue;
      files.MoveName(there, name, r.folder, name);
    }
    files.FlushFolder(r.folder);
    // Its part of the removal is this folder's now.
    files.RenameIn(there, std::string(kRemovalFile),
                   std::string(kRestoredFile));
  }
  if (!merged.empty()) {
    for (Back& b : r.files_back) b.kept = files.LookIn(r.folder, b.listed.name);
  }
  RestoreJournal journal;
  if (restoring) {
    journal = *restoring;
  } else {
    for (Back& b : r.files_back) {
      if (!b.kept) continue;
      b.staged.staged = std::string(kStagedPrefix) + files.RandomName();
      journal.files.push_back(b.staged);
    }
    files.WriteIn(r.folder, std::string(kRestoringFile),
                  RestoringFileBytes(journal));
  }
  Aside aside(run, r.folder, r.same_mount, journal.aside,
              [&](const std::string& name) {
                journal.aside = name;
                files.WriteIn(r.folder, std::string(kRestoringFile),
                              RestoringFileBytes(journal));
              });
  aside.Finish(r.removal);

  // 5. The files, under their staged names in the game directory: nothing
  // the game looks at yet.
  step.Step(5);
  for (Back& b : r.files_back) {
    if (!b.kept || files.LookIn(r.game, b.listed.name) ||
        files.LookIn(r.game, b.staged.staged)) {
      continue;
    }
    if (b.listed.link) {
      files.LinkIn(r.folder, b.listed.name, r.game, b.staged.staged, *b.kept);
      continue;
    }
    MovingFile m = files.OpenToMove(r.folder, b.listed.name, *b.kept);
    CopyAccess access;
    access.modified =
        b.listed.identified ? b.listed.modified : m.entry.modified;
    access.restored = true;
    access.mode = b.listed.identified ? b.listed.mode : m.entry.mode;
    access.owner = b.listed.identified ? b.listed.owner : m.entry.owner;
    access.group = b.listed.identified ? b.listed.group : m.entry.group;
    files.NameIn(m, r.game, b.staged.staged, b.staged.copied, access);
  }
  files.FlushDirectory();

  // What the game did meanwhile stays as it did it: the staged names go,
  // the kept files stay in the folder, and the run ends saying why.
  auto give_back = [&](const std::string& file, const std::string& why,
                       const std::string& after = {}) {
    for (Back& b : r.files_back) {
      std::optional<Entry> staged = files.LookIn(r.game, b.staged.staged);
      if (!b.kept || !staged || !IsBack(r, b, b.staged.staged)) continue;
      // Only the file this restore put there goes, whatever stands at the
      // name when it is taken away.
      files.TakeAwayThrough(r.game, b.staged.staged,
                            b.staged.copied ? *staged : *b.kept,
                            r.game.entry.stable_ids, aside.Get());
    }
    files.FlushDirectory();
    aside.Flush();
    aside.Remove();
    files.RemoveIn(r.folder, std::string(kRestoringFile));
    files.FlushFolder(r.folder);
    Fail(kPathFileAccessError, file,
         why + "; the slot's files are back in " +
             ShownPath(r.given, step.os(), run.words) + after);
  };

  // 6. The record, read again just before it is written: a slot taken
  // meanwhile is never written over, nor a file the game wrote meanwhile.
  // A roster that ends before the slot is first given vacant records, so
  // that no record of zero bytes is left.
  step.Step(6);
  now = read_slot();
  if (slot_taken(now)) {
    give_back("user.maz", "slot " + slot_text + " was taken by " +
                              TakeField(now.name()) + " while the restore ran");
  }
  if (std::optional<std::string> name = in_the_way()) {
    give_back(*name, "the game wrote it while the restore ran",
              " and the slot stays vacant");
  }
  if (now != r.removal.record && !(unfinished && same_player(now))) {
    int gap = r.slot;
    for (RosterRecord record; gap > 1; --gap) {
      if (files.ReadRecord(kChannel, gap - 1, record.bytes) ==
          record.bytes.size()) {
        break;
      }
    }
    for (; gap < r.slot; ++gap) {
      RosterRecord record;
      size_t found = files.ReadRecord(kChannel, gap, record.bytes);
      CompleteRecord(record, found, today_text);
      files.WriteRecord(kChannel, gap, record.bytes);
    }
    files.WriteRecord(kChannel, r.slot, r.removal.record.bytes);
  }
  files.Close(kChannel);

  // 7. The files take their names, and each is checked there: the very
  // file kept, or a copy of its bytes. Only then does the kept one go.
  step.Step(7);
  for (Back& b : r.files_back) {
    if (!b.kept || files.LookIn(r.game, b.listed.name)) continue;
    files.MoveName(r.game, b.staged.staged, r.game, b.listed.name);
  }
  files.FlushDirectory();
  for (Back& b : r.files_back) {
    if (!b.kept) continue;
    if (!IsBack(r, b, b.listed.name)) {
      Fail(kPathFileAccessError, b.listed.name,
           "not the file restored: another user changed it meanwhile; the "
           "kept one stays in " +
               ShownPath(r.given, step.os(), run.words));
    }
    files.RemoveIn(r.folder, b.listed.name);
  }
  files.FlushFolder(r.folder);

  // 8. The folder says the slot is back; a second restore says so too.
  step.Step(8);
  files.RenameIn(r.folder, std::string(kRemovalFile),
                 std::string(kRestoredFile));
  files.RemoveIn(r.folder, std::string(kRestoringFile));
  files.FlushFolder(r.folder);
  run.console.WriteLine("Restored: " + RecordLine(r.removal.record, r.slot));
  for (const Back& b : r.files_back) {
    run.console.WriteLine("  " + b.listed.name);
  }
}

}  // namespace zw::daily
