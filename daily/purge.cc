#include "purge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include "failure.h"
#include "journal.h"
#include "kept_folders.h"
#include "record_file.h"
#include "removed_slot.h"
#include "text_fields.h"

namespace zw::daily {
namespace {

constexpr int kChannel = 1;
// The files of a slot that move at once, each on its own handle: a fixed
// number, whatever the slot holds.
constexpr size_t kBatch = 64;

// --keep-removed: where tonight's removals go.
struct Keeping {
  Folder dir;
  std::string night;  // tonight's folder, in dir
  Files::Transfer how = Files::Transfer::kMove;
  // Of each slot, the folder of its removal that an earlier run left
  // unfinished (the latest, should there be more).
  std::map<int, SlotFolder> unfinished;
  // Of each slot, its latest removal that ended.
  std::map<int, SlotFolder> ended;
  // The folders where a run cut short left names it was taking away, or
  // whose journal names a folder it took them away through.
  std::vector<KeptPlace> aside;
};

// A file of a removal, as the plan found it.
struct PlannedFile {
  std::string name;  // in the game directory, as on disk
  Entry entry;       // what it is there
  // Kept as a copy: on another mount, or another name reaches it.
  bool copy = false;
  // In the slot folder already (a removal taken up): only its name in the
  // game directory goes.
  bool kept = false;
  // The slot folder holds a copy of it that its original has changed
  // since: the copy is made again.
  bool copy_again = false;
};

// One slot the purge removes.
struct SlotRemoval {
  int slot = 0;
  RosterRecord record;  // as it was
  float days = 0;
  // Its files in the game directory, in the purge's groups and order.
  std::vector<std::vector<PlannedFile>> groups;
  // Kept: where, and the journal as the run writes it before any file
  // moves. A removal an earlier run left unfinished is completed in its
  // own folder.
  KeptPlace place;
  bool taken_up = false;
  Removal journal;
  // The removal ended all but the record: a run cut short after its
  // journal said "complete" left the record to write.
  bool ended = false;
};

struct Plan {
  std::optional<Keeping> keep;
  std::vector<RosterRecord> records;  // slots 1 to 50, as read
  std::vector<SlotRemoval> removals;
};

// The folder that keeps removed players' files, checked as the run will
// use it: DIR the running user's or root's, no one else's to change and
// not inside the game directory; tonight's folder likewise, and writable.
// Whatever the cause, a folder that cannot be used is "Path/File access
// error".
Keeping OpenKeeping(Run& run, const PurgeSettings& s) {
  Files& files = run.files;
  const std::string what = "removed players' files are kept";
  try {
    Keeping k;
    k.dir = files.OpenFolder(s.keep);
    k.night = NightName(s.today_text);
    CheckKeptFolder(run, k.dir, what);
    Folder game = files.GameFolder();
    if (files.Inside(k.dir, game)) {
      Fail(kPathFileAccessError, k.dir.path,
           "inside the game " + std::string(run.words.directory) +
               ", where the game's user may rename or replace it; " + what +
               " only outside it");
    }
    // Another mount (a bind mount, another device) takes copies.
    k.how = files.TransferBetween(game, k.dir);
    std::optional<Entry> night = files.LookIn(k.dir, k.night);
    if (!night) {
      files.CheckMakeIn(k.dir, k.night);
    } else if (night->kind != FileKind::kDirectory) {
      Fail(kPathFileAccessError, k.dir.path + "/" + k.night, "not a folder");
    } else if (!OwnedByRunOrRoot(*night)) {
      Fail(kPathFileAccessError, k.dir.path + "/" + k.night,
           "tonight's folder belongs to another user; removed players' files "
           "are not put where another user can reach them");
    } else {
      Folder tonight = *files.OpenFolderIn(k.dir, k.night);
      CheckKeptFolder(run, tonight, what);
      files.CheckMakeIn(tonight, k.night);
    }
    for (SlotFolder& f : SlotFoldersIn(files, k.dir, k.dir.path, 0)) {
      if (!f.aside.empty() || (f.removal && !f.removal->aside.empty())) {
        k.aside.push_back(f.place);
      }
      if (f.Unfinished()) {
        k.unfinished[f.place.slot] = std::move(f);
      } else if (f.removal && f.removal->complete && !f.restored) {
        k.ended[f.place.slot] = std::move(f);
      }
    }
    return k;
  } catch (Failure& f) {
    f.number = kPathFileAccessError;
    throw;
  }
}

// Fails unless every entry at a name of slot `r`'s files can be kept: a
// regular file, or a link of the running user's own on the game
// directory's mount. A directory, a device, a FIFO or another user's link
// stops the run before anyone is removed.
void CheckSlotNames(Run& run, const Keeping& k, const SlotRemoval& r) {
  Files& files = run.files;
  Folder game = files.GameFolder();
  for (const std::string& name : SlotNames(files, r.slot)) {
    std::optional<Entry> e = files.LookIn(game, name);
    if (!e || e->kind == FileKind::kRegular) continue;
    std::string what =
        e->kind == FileKind::kDirectory
            ? "a " + std::string(run.words.directory)
        : e->kind == FileKind::kLink && !e->mine ? "a link of another user"
        : e->kind == FileKind::kLink ? "a link, which cannot be kept on "
                                       "another file system"
                                     : "a device or FIFO";
    if (e->kind == FileKind::kLink && e->mine &&
        k.how == Files::Transfer::kMove) {
      continue;
    }
    Fail(kPathFileAccessError, name,
         what + " at a name of slot " + SlotText(r.slot) +
             "'s files, which is not kept; nobody was removed: take it "
             "away, then run again");
  }
}

// Where the removal `r` goes, and what of it is kept already: an earlier
// removal of the slot left unfinished is completed in its folder, whatever
// the record holds now; otherwise tonight's first free folder.
void PlaceRemoval(Run& run, Keeping& k, SlotRemoval& r) {
  Files& files = run.files;
  Folder game = files.GameFolder();
  auto unfinished = k.unfinished.find(r.slot);
  // A removal whose files were all kept, cut short before the record was
  // written: with this very record and none of the slot's files left in
  // the game directory, only the record is left to write. (Nothing is
  // taken as kept by it.)
  auto ended = k.ended.find(r.slot);
  bool no_files = std::all_of(r.groups.begin(), r.groups.end(),
                              [](const auto& g) { return g.empty(); });
  if (unfinished == k.unfinished.end() && ended != k.ended.end() && no_files &&
      ended->second.removal->record == r.record) {
    r.place = ended->second.place;
    r.taken_up = r.ended = true;
    r.journal = *ended->second.removal;
    return;
  }
  if (unfinished == k.unfinished.end()) {
    r.place = {k.dir.path, k.night, {}, r.slot};
    r.journal.line = RemovalLine(r.record, r.days);
    r.journal.record = r.record;
    for (const auto& group : r.groups) {
      for (const PlannedFile& f : group) {
        r.journal.Add(Journaled(f.name, f.entry));
      }
    }
    std::optional<Folder> night = files.OpenFolderIn(k.dir, k.night);
    for (int n = 1;; ++n) {
      r.place.folder = SlotFolderName(r.slot, n);
      std::optional<Folder> f =
          night ? files.OpenFolderIn(*night, r.place.folder) : std::nullopt;
      if (!f || ReadSlotFolder(files, *f, r.slot).Empty()) return;
    }
  }
  const SlotFolder& held = unfinished->second;
  r.place = held.place;
  r.taken_up = true;
  r.journal = *held.removal;
  r.journal.format = Removal::Format::kJournal;
  Folder night = *files.OpenFolderIn(k.dir, r.place.night);
  Folder folder = *files.OpenFolderIn(night, r.place.folder);
  const std::string what = "removed players' files are kept";
  CheckKeptFolder(run, night, what);
  CheckKeptFolder(run, folder, what);
  // What the journal lists that stands nowhere now was taken by another
  // user: nothing of it is left to keep.
  r.journal.KeepOnly([&](const KeptFile& f) {
    return files.LookIn(game, f.name) || files.LookIn(folder, f.name);
  });
  // An earlier version listed no more than names and sizes: what it kept
  // is listed as it is now.
  for (KeptFile& f : r.journal.files) {
    if (f.identified) continue;
    std::optional<Entry> kept = files.LookIn(folder, f.name);
    if (kept) f = Journaled(f.name, *kept);
  }
  for (auto& group : r.groups) {
    for (PlannedFile& f : group) {
      std::optional<Entry> kept = files.LookIn(folder, f.name);
      KeptFile* listed = r.journal.Find(f.name);
      bool journals =
          listed && listed->identified &&
          SameFile(f.entry, AsEntry(*listed), game.entry.stable_ids);
      if (kept && SameFile(*kept, f.entry, folder.entry.stable_ids)) {
        f.kept = true;  // the very file, given its second name already
      } else if (kept && journals && kept->mine &&
                 kept->kind == FileKind::kRegular) {
        // A copy the run made of the journal's file.
        f.kept = files.SameBytes(game, f.name, folder, f.name);
        f.copy_again = !f.kept;
        f.copy = true;
      } else if (kept) {
        Fail(kPathFileAccessError, f.name,
             "another file than the one kept as " +
                 ShownPath(r.place.Path() + "/" + f.name, run.session.os(),
                           run.words) +
                 " stands at its name since its removal was cut short; "
                 "nobody was removed: compare the two, and move one away");
      }
      if (!journals && !f.kept) {
        // A file the removal did not know: kept as a new one.
        r.journal.Add(Journaled(f.name, f.entry));
      }
    }
  }
}

// Stops the run when a clock far ahead, or nights the job did not run, would
// remove players who are not idle: with a limit of a day or more, when
// anyone is to be removed and the days since the last run are more than the
// limit; or, with no last run to go by, when every player would be removed.
void CheckTheGap(const PurgeSettings& s, const Plan& plan) {
  if (s.idle_limit < 1 || plan.removals.empty()) return;
  auto days_text = [](float days) { return NumberItem(days); };
  if (s.last_run_known) {
    float gap = s.today - LastOnDayNumber(s.last_run, s.months);
    if (gap <= s.idle_limit) return;
    Fail(kIllegalFunctionCall, s.daily_path,
         "the last run was on " + s.last_run + " and today is " + s.today_text +
             ":" + days_text(gap) + "days, more than the idle limit of" +
             days_text(s.idle_limit) +
             "days; nobody was removed: set the clock, or, if the job "
             "really did not run that long and those players should go, put "
             "today's date in the first line of " +
             s.daily_path);
  }
  // No last run: every player removed is what a clock far ahead does.
  int players = 0;
  float newest = 0;
  std::string newest_text;
  for (const RosterRecord& record : plan.records) {
    if (IsVacant(record)) continue;
    ++players;
    float day = LastOnDayNumber(TakeField(record.date()), s.months);
    if (newest_text.empty() || day > newest) {
      newest = day;
      newest_text = TakeField(record.date());
    }
  }
  if (players == 0 || static_cast<int>(plan.removals.size()) < players) return;
  Fail(kIllegalFunctionCall, "user.maz",
       "no last run is known and every player would be removed: the last "
       "player was on " +
           newest_text + " and today is " + s.today_text + ":" +
           days_text(s.today - newest) + "days, more than the idle limit of" +
           days_text(s.idle_limit) +
           "days; nobody was removed: set the clock, or, if the clock is "
           "right and those players should go, run once with a larger limit "
           "in limit.fil");
}

Plan PlanPurge(Run& run, const PurgeSettings& s) {
  Files& files = run.files;
  Plan plan;
  // Every condition the run meets is checked before the first removal
  // line, in this order, so that the same directory always gives the same
  // report. 1. The folder that keeps removed players' files.
  if (!s.keep.empty()) plan.keep = OpenKeeping(run, s);
  if (s.roster_missing) return plan;  // a dry run: the new roster is vacant
  if (s.dry_run) files.CheckChange("user.maz", Files::Change::kWriteInPlace);
  files.OpenRecordFile("user.maz", kChannel, kRecordLength, s.dry_run);
  // 2. The records, slot by slot: the fifty at once.
  std::array<char, kSlots * kRecordLength> roster{};
  size_t read = files.ReadRecords(kChannel, 1, roster);
  for (int slot = 1; slot <= kSlots; ++slot) {
    RosterRecord& record = plan.records.emplace_back();
    size_t at = static_cast<size_t>(slot - 1) * kRecordLength;
    std::copy_n(roster.begin() + static_cast<std::ptrdiff_t>(at), kRecordLength,
                record.bytes.begin());
    size_t found =
        read > at ? std::min<size_t>(read - at, kRecordLength) : size_t{0};
    CompleteRecord(record, found, s.today_text);
    if (IsVacant(record)) continue;
    float days = s.today - LastOnDayNumber(TakeField(record.date()), s.months);
    if (std::fabs(days) <= s.idle_limit) continue;
    // With no last run to date it, a clock set back shows as players last
    // on in the future: the run stops before any is removed.
    if (days < 0 && !s.last_run_known) {
      Fail(kIllegalFunctionCall, files.PathOf(kChannel),
           "slot " + SlotText(slot) + " was last on " +
               TakeField(record.date()) + ", after today's date " +
               s.today_text +
               "; set the clock, or, if the clock is right, correct or vacate "
               "that slot's record");
    }
    SlotRemoval& r = plan.removals.emplace_back();
    r.slot = slot;
    r.record = record;
    r.days = days;
  }
  // 3. The days since the last run.
  CheckTheGap(s, plan);
  // 4. The files of each removal, in the purge's order, each asked about
  // as its removal will meet it.
  Folder game = files.GameFolder();
  for (SlotRemoval& r : plan.removals) {
    std::vector<std::string> names;
    for (const auto& group_names : SlotFiles(files, r.slot)) {
      auto& group = r.groups.emplace_back();
      for (const std::string& name : group_names) {
        names.push_back(name);
        PlannedFile f;
        f.name = name;
        if (plan.keep) {
          f.entry = files.LookIn(game, name).value_or(Entry{});
          // A file another name still reaches would stay another user's
          // to change: it is kept as a private copy.
          f.copy = plan.keep->how == Files::Transfer::kCopy ||
                   (f.entry.kind == FileKind::kRegular && f.entry.names > 1);
        }
        group.push_back(std::move(f));
      }
    }
    if (plan.keep) CheckSlotNames(run, *plan.keep, r);
    files.CheckDeleteFiles(names);
    if (plan.keep) PlaceRemoval(run, *plan.keep, r);
  }
  return plan;
}

// Of the removals earlier runs left unfinished, those whose player came
// back (the slot holds the same name, and is not removed tonight) are
// told of: nothing of them changes.
void TellUnfinished(Run& run, const Plan& plan) {
  if (!plan.keep) return;
  for (const auto& [slot, held] : plan.keep->unfinished) {
    bool removed = std::any_of(
        plan.removals.begin(), plan.removals.end(),
        [slot = slot](const SlotRemoval& r) { return r.slot == slot; });
    if (removed || plan.records.empty()) continue;
    const RosterRecord& now = plan.records[static_cast<size_t>(slot - 1)];
    if (!std::equal(now.name().begin(), now.name().end(),
                    held.removal->record.name().begin())) {
      continue;
    }
    Note(run, held.place.Path(),
         "holds part of the files of " + TakeField(now.name()) + " (slot " +
             SlotText(slot) +
             "), whose removal was cut short; zwdaily --restore " +
             ShownPath(held.place.Path(), run.session.os(), run.words) +
             " puts them back while the slot holds that name");
  }
}

// The names of the files of a removal, in its order.
std::vector<std::string> NamesOf(const std::vector<PlannedFile>& group) {
  std::vector<std::string> names;
  for (const PlannedFile& f : group) names.push_back(f.name);
  return names;
}

// The dry run: the plan, and every change asked about as the run would
// make it.
PurgeTally ShowPlan(Run& run, const Plan& plan) {
  PurgeTally tally;
  for (const SlotRemoval& r : plan.removals) {
    run.console.WriteLine(RemovalLine(r.record, r.days));
    Os& os = run.session.os();
    for (const auto& group : r.groups) {
      for (const PlannedFile& f : group) {
        std::string line = "  " + ShownPath(f.name, os, run.words);
        if (plan.keep) {
          line += " -> " +
                  ShownPath(r.place.Path() + "/" + f.name, os, run.words) +
                  (f.copy ? " (copied)" : "");
        }
        run.console.WriteLine(line);
        ++tally.files;
      }
    }
    ++tally.players;
  }
  return tally;
}

// The slot folder of removal `r`, made or taken up, private, with its
// journal in it, complete but for "complete", before a file is moved.
Folder SlotFolderFor(Files& files, const Keeping& k, SlotRemoval& r) {
  std::optional<Folder> night = files.OpenFolderIn(k.dir, r.place.night);
  if (!night) night = files.MakeFolderIn(k.dir, r.place.night);
  if (!night) night = files.OpenFolderIn(k.dir, r.place.night);
  // One an earlier version made was judged: it is made private now.
  files.MakePrivate(*night);
  std::optional<Folder> folder;
  if (r.taken_up) {
    folder = files.OpenFolderIn(*night, r.place.folder);
    if (!folder) FailOn(night->path + "/" + r.place.folder, ENOENT);
  } else {
    // The planned name, or the next when another removal took it since.
    bool reached = false;
    for (int n = 1; !folder; ++n) {
      std::string name = SlotFolderName(r.slot, n);
      reached |= name == r.place.folder;
      if (!reached) continue;
      if (n > 999) FailOn(night->path + "/" + name, EEXIST);
      folder = files.MakeFolderIn(*night, name);
      if (!folder && name == r.place.folder) {
        // Left empty by a run cut short before it wrote removed.fil.
        std::optional<Folder> left = files.OpenFolderIn(*night, name);
        if (OwnedByRunOrRoot(left->entry) &&
            ReadSlotFolder(files, *left, r.slot).Empty()) {
          folder = std::move(left);
        }
      }
      if (folder) r.place.folder = name;
    }
  }
  files.MakePrivate(*folder);
  files.RemoveLeftoversIn(*folder);
  return std::move(*folder);
}

// Keeps the files of removal `r` in its folder, group by group: each group
// is in the folder for good before the next leaves the game directory. Each
// file is opened once and compared with the plan; its second name or copy
// is made from that handle, and its name in the game directory is taken
// away through it.
void KeepFiles(Run& run, const Keeping& k, SlotRemoval& r) {
  if (r.ended) return;
  Files& files = run.files;
  Folder folder = SlotFolderFor(files, k, r);
  Folder game = files.GameFolder();
  auto write_journal = [&] {
    files.WriteIn(folder, std::string(kRemovalFile),
                  RemovalFileBytes(r.journal));
  };
  Aside aside(run, folder, k.how == Files::Transfer::kMove, r.journal.aside,
              [&](const std::string& name) {
                r.journal.aside = name;
                write_journal();
              });
  aside.Finish(r.journal);
  write_journal();
  CopyAccess kept_copy;
  for (const auto& group : r.groups) {
    for (size_t first = 0; first < group.size(); first += kBatch) {
      size_t end = std::min(group.size(), first + kBatch);
      std::vector<std::optional<MovingFile>> moving(end - first);
      bool named = false;
      for (size_t i = first; i < end; ++i) {
        const PlannedFile& f = group[i];
        if (f.entry.kind == FileKind::kLink) {
          // A link of the running user's own is kept as a link.
          if (!f.kept) {
            files.LinkIn(game, f.name, folder, f.name, f.entry);
            named = true;
          }
          continue;
        }
        MovingFile& m =
            moving[i - first].emplace(files.OpenToMove(game, f.name, f.entry));
        if (f.kept) continue;
        if (f.copy_again) files.RemoveIn(folder, f.name);
        kept_copy.modified = m.entry.modified;
        files.NameIn(m, folder, f.name, f.copy, kept_copy);
        named = true;
      }
      // In the slot folder for good before any name leaves the game
      // directory.
      if (named) files.FlushFolder(folder);
      for (size_t i = first; i < end; ++i) {
        const PlannedFile& f = group[i];
        std::string left;
        if (!moving[i - first] ||
            !files.RemoveOpened(*moving[i - first], game)) {
          left = files.TakeAwayThrough(game, f.name, f.entry,
                                       game.entry.stable_ids, aside.Get());
        }
        moving[i - first].reset();
        if (!left.empty()) {
          Note(run, left,
               "stood at " + f.name +
                   " in the place of the file kept, and is left here since "
                   "something took that name again; it is another user's, "
                   "not a kept file");
        }
        // Another name that still reaches the kept file makes it a copy.
        std::optional<Entry> kept = files.LookIn(folder, f.name);
        if (kept && kept->kind == FileKind::kRegular && kept->names > 1) {
          files.ReplaceByCopy(folder, f.name);
        }
      }
    }
    files.FlushDirectory();
    aside.Flush();
  }
  r.journal.complete = true;
  write_journal();
  aside.Remove();
}

// The run: each slot in turn, as the purge has always gone: the removal
// line, the files, and the record written back, changed or not. A slot's
// files go for good (the game directory flushed) before its record is
// written vacant, so that whatever a power cut leaves, the next night finds
// the player with files to remove, the player without files, or neither.
PurgeTally ApplyPlan(Run& run, Plan& plan) {
  Files& files = run.files;
  PurgeTally tally;
  // What a run cut short left being taken away in a folder of a removal
  // that ended is finished first.
  if (plan.keep) {
    for (const KeptPlace& place : plan.keep->aside) {
      bool taken_up = std::any_of(plan.removals.begin(), plan.removals.end(),
                                  [&](const SlotRemoval& r) {
                                    return r.taken_up && !r.ended &&
                                           r.place.Path() == place.Path();
                                  });
      if (taken_up) continue;
      Folder night = *files.OpenFolderIn(plan.keep->dir, place.night);
      Folder folder = *files.OpenFolderIn(night, place.folder);
      SlotFolder held = ReadSlotFolder(files, folder, place.slot);
      if (!held.removal) continue;
      Aside aside(run, folder,
                  files.TransferBetween(files.GameFolder(), folder) ==
                      Files::Transfer::kMove,
                  held.removal->aside, [](const std::string&) {});
      aside.Finish(*held.removal);
      aside.Remove();
    }
  }
  auto removal = plan.removals.begin();
  for (int slot = 1; slot <= static_cast<int>(plan.records.size()); ++slot) {
    RosterRecord& record = plan.records[static_cast<size_t>(slot - 1)];
    if (removal != plan.removals.end() && removal->slot == slot) {
      run.console.WriteLine(RemovalLine(record, removal->days));
      ++tally.players;
      if (plan.keep) {
        KeepFiles(run, *plan.keep, *removal);
      } else {
        for (const auto& group : removal->groups) {
          // A group goes only once the one before it is gone for good.
          files.DeleteFiles(NamesOf(group));
          files.FlushDirectory();
        }
      }
      for (const auto& group : removal->groups) tally.files += group.size();
      files.FlushDirectory();
      MakeVacant(record);
      ++removal;
    }
    files.WriteRecord(kChannel, slot, record.bytes);
  }
  files.Close(kChannel);
  return tally;
}

}  // namespace

PurgeTally Purge(Run& run, const PurgeSettings& settings) {
  Plan plan = PlanPurge(run, settings);
  TellUnfinished(run, plan);
  if (settings.dry_run) {
    PurgeTally tally = ShowPlan(run, plan);
    if (!settings.roster_missing) run.files.Close(kChannel);
    return tally;
  }
  return ApplyPlan(run, plan);
}

}  // namespace zw::daily
