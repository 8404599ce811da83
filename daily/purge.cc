#include "purge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "failure.h"
#include "kept_folders.h"
#include "record_file.h"
#include "removed_slot.h"

namespace zw::daily {
namespace {

constexpr int kChannel = 1;

// --keep-removed: where tonight's removals go.
struct Keeping {
  Folder dir;
  std::string night;  // tonight's folder, in dir
  Files::Transfer how = Files::Transfer::kMove;
};

// One slot the purge removes.
struct SlotRemoval {
  int slot = 0;
  RosterRecord record;  // as it was
  float days = 0;
  // Its files in the game directory, in the purge's groups and order.
  std::vector<std::vector<std::string>> groups;
  // Kept: the folder, and removed.fil as it is to be. A removal cut short
  // on an earlier run is taken up in its own folder.
  std::string night;
  std::string folder;
  bool resumed = false;
  bool write_removal = false;
  Removal removal;
};

struct Plan {
  std::optional<Keeping> keep;
  std::vector<RosterRecord> records;  // slots 1 to 50, as read
  std::vector<SlotRemoval> removals;
};

// The folder that keeps removed players' files, checked as the run will
// use it: DIR a folder of one's own (its links followed as to a game file's
// target), tonight's folder one of the running user or root, and each
// writable. Whatever the cause, a folder that cannot be used is
// "Path/File access error".
Keeping OpenKeeping(Run& run, const PurgeSettings& s) {
  Files& files = run.files;
  try {
    Keeping k{files.OpenFolder(s.keep), NightName(s.today_text)};
    // Another mount (a bind mount, another device) takes copies.
    k.how = files.TransferBetween(files.GameFolder(), k.dir);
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
      files.CheckMakeIn(*files.OpenFolderIn(k.dir, k.night), k.night);
    }
    return k;
  } catch (Failure& f) {
    f.number = kPathFileAccessError;
    throw;
  }
}

// The files of a removal as removed.fil lists them.
std::vector<KeptFile> Listed(Files& files, const Folder& game,
                             const std::vector<std::vector<std::string>>& g) {
  std::vector<KeptFile> listed;
  for (const auto& group : g) {
    for (const std::string& name : group) {
      std::optional<Entry> entry = files.LookIn(game, name);
      listed.push_back({name, entry ? entry->size : 0});
    }
  }
  return listed;
}

// Where the removal `r` goes: the folder of the same removal cut short on
// an earlier run, in any night folder, or tonight's first free one (or one
// left empty by a run cut short before it wrote removed.fil).
void PlaceRemoval(Files& files, const Keeping& k, SlotRemoval& r) {
  Folder game = files.GameFolder();
  std::vector<SlotFolder> folders = SlotFoldersOf(files, k.dir, r.slot);
  for (const SlotFolder& f : folders) {
    if (f.removal && f.removal->record == r.record) {
      r.night = f.night;
      r.folder = f.name;
      r.resumed = true;
      r.removal = *f.removal;
      // Files the list lacks (a removal made before files were listed, or
      // one the game added to meanwhile) are listed before any moves.
      for (const KeptFile& now : Listed(files, game, r.groups)) {
        bool known = false;
        for (const KeptFile& was : r.removal.files)
          known |= was.name == now.name;
        if (!known) {
          r.removal.files.push_back(now);
          r.write_removal = true;
        }
      }
      r.write_removal |= !r.removal.listed;
      r.removal.listed = true;
      return;
    }
  }
  r.night = k.night;
  r.write_removal = true;
  r.removal.line = RemovalLine(r.record, r.days);
  r.removal.record = r.record;
  r.removal.files = Listed(files, game, r.groups);
  for (int n = 1;; ++n) {
    std::string name = SlotFolderName(r.slot, n);
    bool taken = false;
    for (const SlotFolder& f : folders) {
      bool empty =
          !f.removal && !f.restored && f.slot_files.empty() && !f.other_entries;
      taken |= f.night == k.night && f.name == name && !empty;
    }
    if (!taken) {
      r.folder = name;
      return;
    }
  }
}

Plan PlanPurge(Run& run, const PurgeSettings& s) {
  Files& files = run.files;
  Plan plan;
  // The folder that keeps removed players' files is usable before anyone is
  // removed.
  if (!s.keep.empty()) plan.keep = OpenKeeping(run, s);
  if (s.roster_missing) return plan;  // a dry run: the new roster is vacant
  if (s.dry_run) files.CheckChange("user.maz", Files::Change::kWriteInPlace);
  files.OpenRecordFile("user.maz", kChannel, kRecordLength, s.dry_run);
  // The fifty records at once.
  std::array<char, kSlots * kRecordLength> roster{};
  size_t read = files.ReadRecords(kChannel, 1, roster);
  for (int slot = 1; slot <= kSlots; ++slot) {
    RosterRecord& record = plan.records.emplace_back();
    size_t at = static_cast<size_t>(slot - 1) * kRecordLength;
    std::copy_n(roster.begin() + static_cast<std::ptrdiff_t>(at),
                kRecordLength, record.bytes.begin());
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
    SlotRemoval r;
    r.slot = slot;
    r.record = record;
    r.days = days;
    r.groups = SlotFiles(files, slot);
    if (plan.keep) PlaceRemoval(files, *plan.keep, r);
    plan.removals.push_back(std::move(r));
  }
  return plan;
}

// The dry run: the plan, and every change asked about as the run would
// make it.
PurgeTally ShowPlan(Run& run, const PurgeSettings& s, const Plan& plan) {
  Files& files = run.files;
  PurgeTally tally;
  for (const SlotRemoval& r : plan.removals) {
    run.console.WriteLine(RemovalLine(r.record, r.days));
    std::string slot_text = SlotText(r.slot);
    if (files.Exists(slot_text + "_1.maz")) {
      files.CheckChange(slot_text + "_*.*", Files::Change::kDelete,
                        slot_text + "_1.maz");
    }
    if (files.Exists(slot_text + ".plr")) {
      files.CheckChange(slot_text + ".plr", Files::Change::kDelete);
    }
    std::string to;
    if (plan.keep) {
      to = plan.keep->dir.path + "/" + r.night + "/" + r.folder + "/";
    }
    const char* copied = plan.keep && plan.keep->how == Files::Transfer::kCopy
                             ? " (copied)"
                             : "";
    Os& os = run.session.os();
    for (const auto& group : r.groups) {
      for (const std::string& name : group) {
        std::string line = "  " + ShownPath(name, os, run.words);
        if (plan.keep) line += " -> " + ShownPath(to + name, os, run.words);
        run.console.WriteLine(line + copied);
        ++tally.files;
      }
    }
    ++tally.players;
  }
  (void)s;
  return tally;
}

// The folder of a removal, made or taken up; removed.fil in it, complete,
// before a file is moved.
Folder SlotFolderFor(Files& files, const Keeping& k, SlotRemoval& r) {
  std::optional<Folder> night = files.OpenFolderIn(k.dir, r.night);
  if (!night) night = files.MakeFolderIn(k.dir, r.night);
  if (!night) night = files.OpenFolderIn(k.dir, r.night);
  std::optional<Folder> folder;
  if (r.resumed) {
    folder = files.OpenFolderIn(*night, r.folder);
    if (!folder) FailOn(night->path + "/" + r.folder, ENOENT);
  } else {
    // The planned name, or the next when another removal took it since.
    bool reached = false;
    for (int n = 1; !folder; ++n) {
      std::string name = SlotFolderName(r.slot, n);
      reached |= name == r.folder;
      if (!reached) continue;
      if (n > 999) FailOn(night->path + "/" + name, EEXIST);
      folder = files.MakeFolderIn(*night, name);
      if (!folder && name == r.folder) {
        // Left empty by a run cut short before it wrote removed.fil.
        std::optional<Folder> left = files.OpenFolderIn(*night, name);
        SlotFolder f = ReadSlotFolder(files, *left, r.slot);
        if (OwnedByRunOrRoot(left->entry) && !f.removal && !f.restored &&
            f.slot_files.empty() && !f.other_entries) {
          folder = std::move(left);
        }
      }
      if (folder) r.folder = name;
    }
  }
  files.RemoveLeftoversIn(*folder);
  if (r.write_removal) {
    files.WriteIn(*folder, std::string(kRemovalFile),
                  RemovalFileBytes(r.removal));
  }
  return std::move(*folder);
}

// Keeps the files of removal `r` in its folder, group by group: each group
// is in the folder for good before the next leaves the game directory. A
// file that stands in both places after a run cut short (a copy named, or
// a second name made, and the original not yet taken away) counts as kept
// when it is the same file or of the listed size.
void KeepFiles(Files& files, const Keeping& k, SlotRemoval& r) {
  Folder folder = SlotFolderFor(files, k, r);
  Folder game = files.GameFolder();
  for (const auto& group : r.groups) {
    std::vector<std::string> to_move, kept_already;
    for (const std::string& name : group) {
      std::optional<Entry> here = files.LookIn(game, name);
      if (here && here->read_only) FailReadOnly(name);
      std::optional<Entry> there = files.LookIn(folder, name);
      if (!there) {
        to_move.push_back(name);
        continue;
      }
      int64_t listed = -1;
      for (const KeptFile& f : r.removal.files) {
        if (f.name == name) listed = f.size;
      }
      bool same =
          here && here->volume == there->volume && here->id == there->id;
      if (!same && there->size != listed) {
        Fail(kFileAlreadyExists, folder.path + "/" + name,
             "a different file of that name is kept there already; "
             "compare it with " +
                 name + " and remove one");
      }
      kept_already.push_back(name);
    }
    if (!to_move.empty()) files.TransferFiles(game, to_move, folder, k.how);
    if (!kept_already.empty()) {
      files.FlushFolder(folder);
      for (const std::string& name : kept_already) files.RemoveIn(game, name);
      files.FlushFolder(game);
    }
  }
}

// The run: each slot in turn, as the purge has always gone: the removal
// line, the files, and the record written back, changed or not. A slot's
// files go for good (the game directory flushed) before its record is
// written vacant, so that whatever a power cut leaves, the next night finds
// the player with files to remove, the player without files, or neither.
PurgeTally ApplyPlan(Run& run, Plan& plan) {
  Files& files = run.files;
  PurgeTally tally;
  auto removal = plan.removals.begin();
  for (int slot = 1; slot <= static_cast<int>(plan.records.size()); ++slot) {
    RosterRecord& record = plan.records[static_cast<size_t>(slot - 1)];
    if (removal != plan.removals.end() && removal->slot == slot) {
      run.console.WriteLine(RemovalLine(record, removal->days));
      ++tally.players;
      std::string slot_text = SlotText(slot);
      if (plan.keep) {
        KeepFiles(files, *plan.keep, *removal);
      } else {
        if (files.Exists(slot_text + "_1.maz")) {
          files.Delete(slot_text + "_*.*", slot_text + "_1.maz");
        }
        if (files.Exists(slot_text + ".plr")) files.Delete(slot_text + ".plr");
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
  if (settings.dry_run) {
    PurgeTally tally = ShowPlan(run, settings, plan);
    if (!settings.roster_missing) run.files.Close(kChannel);
    return tally;
  }
  return ApplyPlan(run, plan);
}

}  // namespace zw::daily
