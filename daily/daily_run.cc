#include "daily_run.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>

#include "clock_console.h"
#include "day_numbers.h"
#include "failure.h"
#include "record_file.h"
#include "text_fields.h"

namespace zw::daily {

namespace {

const ValueOption kOptions[] = {
    {"--keep-removed", "DIR", /*alone=*/false},
    {"--restore", "FOLDER", /*alone=*/true},
};

}  // namespace

const Program kProgram = {
    "zwdaily",
    "Daily maintenance of the game directory: the daily draw, the roster\n"
    "backup and the purge of idle players.",
    "Run it once a day in the game directory. It rewrites daily.fil with a\n"
    "new draw, creates user.maz when missing and copies it to user.bak, reads\n"
    "the idle limit in days from limit.fil, and removes every player whose\n"
    "last-on date lies more than the limit away from today: the roster name\n"
    "becomes None and the slot's player file and maze files are deleted.\n"
    "\n"
    "  -n, --dry-run  show which players and files a run now would remove,\n"
    "                 changing nothing, and fail where the run would: on a\n"
    "                 file the running user may not write, replace or delete\n"
    "  --keep-removed DIR\n"
    "                 move a removed player's files into DIR/yyyy-mm-dd/slot/\n"
    "                 instead of deleting them, beside the file removed.fil\n"
    "                 (the removal line and the roster record); DIR must be\n"
    "                 on the game directory's file system\n"
    "  --restore FOLDER\n"
    "                 put back a slot kept by --keep-removed: its files and\n"
    "                 its roster record (the slot must be vacant)\n"
    "\n",
    /*keyboard_check=*/true,
    /*takes_dry_run=*/true,
    kOptions,
};

namespace {

constexpr int kChannel = 1;
constexpr int kBackupChannel = 2;
constexpr int kSlots = 50;
constexpr int kRecordLength = 30;
constexpr size_t kNameWidth = 20;
constexpr float kNeverDrawn = 55;
// In a slot's folder of --keep-removed: the removal line and the record.
constexpr std::string_view kRemovalFile = "removed.fil";

// One roster record: the name field and the last-on date field.
struct RosterRecord {
  std::array<char, kRecordLength> bytes{};
  std::span<char> name() { return std::span(bytes).first(kNameWidth); }
  std::span<char> date() { return std::span(bytes).subspan(kNameWidth); }
};

struct DailyState {
  explicit DailyState(Run& r)
      : session(r.session),
        words(r.words),
        files(r.files),
        console(r.console),
        dry_run(r.dry_run) {}
  Session& session;
  const PlatformWords& words;
  Files& files;
  Console& console;
  bool dry_run;
  // --keep-removed: the folder that keeps removed players' files, and the
  // night's folder in it (yyyy-mm-dd).
  std::string keep;
  std::string night;
  float first_pass_through = 0;
  std::string run_date;  // of the last run, as daily.fil holds it
  std::string daily_path = "daily.fil";  // as it is on disk
  float previous_draw = 0;
  float second_pass_through = 0;
  float draw = 0;
  MonthTable months{};
  float today = 0;
  Random random;
  float idle_limit = 0;
  // A dry run: the files the run would create.
  bool daily_missing = false;
  bool roster_missing = false;
  int players_removed = 0;
  int files_removed = 0;
};

void WriteDailyLines(DailyState& s, std::string_view date, float first,
                     float draw, float second) {
  s.files.WriteTextLine(kChannel, date);
  s.files.WriteNumberLine(kChannel, first);
  s.files.WriteNumberLine(kChannel, draw);
  s.files.WriteNumberLine(kChannel, second);
}

// The run date of a new daily file: before any real one.
constexpr std::string_view kFirstRunDate = "01/01/1980";

// Step 1: a new daily file is complete before it takes its name, so that it
// is never there empty or cut. A dry run fails where the run would.
void CreateDailyFileWhenMissing(DailyState& s) {
  if (s.files.Exists("daily.fil")) return;
  if (s.dry_run) {
    s.files.CheckChange("daily.fil", Files::Change::kReplace);
    s.console.WriteLine("Would create daily.fil");
    s.daily_missing = true;
    return;
  }
  s.files.OpenReplacement("daily.fil", kChannel, /*private_file=*/false);
  WriteDailyLines(s, kFirstRunDate, 7, 7, 7);
  s.files.CommitReplacement(kChannel);
}

// Step 2.
void ReadDailyFile(DailyState& s) {
  if (s.daily_missing) {
    s.run_date = kFirstRunDate;
    s.first_pass_through = s.previous_draw = s.second_pass_through = 7;
    return;
  }
  s.files.OpenForReading("Daily.fil", kChannel);
  s.daily_path = s.files.PathOf(kChannel);
  s.run_date = s.files.ReadTextField(kChannel);
  s.first_pass_through = s.files.ReadNumberField(kChannel);
  s.previous_draw = s.files.ReadNumberField(kChannel);
  s.second_pass_through = s.files.ReadNumberField(kChannel);
  s.files.Close(kChannel);
}

// Step 2, after the daily file is read: a clock set back (a flat battery, a
// new virtual machine) would take every player as away for decades, or as
// back from the future, and purge them all; the run stops instead. The same
// day as the last run is no clock behind. A run date that is no date is not
// looked at.
void RefuseAClockBehindTheLastRun(DailyState& s) {
  std::string today = DateText(s.session);
  std::optional<Date> last = DateOf(s.run_date);
  std::optional<Date> now = DateOf(today);
  if (last && now && *now < *last) {
    Fail(kIllegalFunctionCall, s.daily_path,
         "the clock says " + today + ", before the last run on " + s.run_date +
             "; set the clock");
  }
}

// Step 5: 1 to 100, never 55 and never the previous draw.
float DailyDraw(DailyState& s) {
  for (;;) {
    float r = std::floor(s.random.Next() * 100.0f) + 1;
    if (r != s.previous_draw && r != kNeverDrawn) return r;
  }
}

// Step 7.
void CreateRosterWhenMissing(DailyState& s) {
  if (s.files.Exists("user.maz")) return;
  if (s.dry_run) {
    s.files.CheckChange("user.maz", Files::Change::kReplace);
    s.console.WriteLine("Would create user.maz");
    s.roster_missing = true;
    return;
  }
  RosterRecord vacant;
  PutField("None", vacant.name());
  PutField(DateText(s.session), vacant.date());
  s.console.WriteLine("Creating User.maz file");
  // Written whole, records 1 to 50 in order, before it takes its name: the
  // game never finds a roster cut short.
  s.files.OpenReplacement("user.maz", kChannel, /*private_file=*/false);
  for (int slot = 1; slot <= kSlots; ++slot) {
    s.files.WriteText(
        kChannel, std::string_view(vacant.bytes.data(), vacant.bytes.size()));
  }
  s.files.CommitReplacement(kChannel);
}

// Step 8: user.bak becomes a complete copy of the roster in one step. A
// roster that cannot be read stops the run before the purge; a backup that
// cannot be made does not: the previous one stays as it is, and the operator
// is told why. A dry run warns as the run would.
void BackUpRoster(DailyState& s) {
  if (!s.roster_missing) s.files.OpenForReading("user.maz", kChannel);
  try {
    if (s.dry_run) {
      s.files.CheckChange("user.bak", Files::Change::kReplace);
    } else {
      s.files.OpenReplacement("user.bak", kBackupChannel,
                              /*private_file=*/true);
      s.files.CopyFile(kChannel, kBackupChannel);
      s.files.CommitReplacement(kBackupChannel);
    }
  } catch (Failure& f) {
    s.files.Abandon(kBackupChannel);
    if (f.file.empty()) f.file = "user.bak";
    s.console.Warn(FailureLine(kProgram, f, s.session.os(), s.words) +
                   "; no new backup was made, the previous one is kept");
  }
  s.files.Close(kChannel);
}

// The bytes of a field for a line on standard error: at most 40, control
// bytes shown as "?".
std::string Quoted(std::string_view field) {
  std::string shown(field.substr(0, 40));
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return "\"" + shown + "\"";
}

// Step 9: a limit that is not wholly a number of days ("3O", "&", "0x1E"),
// or is negative, would purge players who are not idle; it stops the run
// instead.
void ReadIdleLimit(DailyState& s) {
  s.files.OpenForReading("limit.fil", kChannel);
  std::string raw;
  s.idle_limit = s.files.ReadNumberField(kChannel, &raw);
  if (!IsWholeNumber(raw) || s.idle_limit < 0) {
    Fail(kIllegalFunctionCall, s.files.PathOf(kChannel),
         "the idle limit " + Quoted(raw) + " is not a number of days");
  }
  s.files.Close(kChannel);
}

void ReportRemoval(DailyState& s, RosterRecord& record, float days) {
  s.console.Write("Removed: ");
  s.console.Write(TakeField(record.name()));
  s.console.Write(" last on:");
  s.console.Write(TakeField(record.date()));
  s.console.Write(" # days:");
  s.console.WriteNumberLine(days);
}

// The removal report as one line, for the folder that keeps the files.
std::string RemovalLine(RosterRecord& record, float days) {
  return "Removed: " + TakeField(record.name()) +
         " last on:" + TakeField(record.date()) + " # days:" + NumberItem(days);
}

// The removed player's own files: the maze files only when the slot's
// marker file is there, then the player file. The marker goes last, once the
// others are gone for good, so a run cut short among the maze files (or a
// power cut) leaves it and the next run finishes the job. A dry run fails
// where the deletions would, or names the files. With --keep-removed the
// files are moved aside in the same order instead.
void DeletePlayerFiles(DailyState& s, int slot) {
  std::string slot_text = SlotText(slot);
  std::string marker = slot_text + "_1.maz";
  std::string player = slot_text + ".plr";
  if (s.dry_run) {
    if (s.files.Exists(marker)) {
      s.files.CheckChange(slot_text + "_*.*", Files::Change::kDelete, marker);
    }
    if (s.files.Exists(player)) {
      s.files.CheckChange(player, Files::Change::kDelete);
    }
    std::vector<std::string> doomed;
    if (s.files.Exists(marker)) doomed = s.files.Matching(slot_text + "_*.*");
    for (const std::string& f : s.files.Matching(player)) doomed.push_back(f);
    for (const std::string& f : doomed) {
      s.console.WriteLine(
          "  " + f +
          (s.keep.empty() ? ""
                          : " -> " + s.files.KeepPath() + slot_text + "/" + f));
    }
    s.files_removed += static_cast<int>(doomed.size());
    return;
  }
  if (!s.keep.empty()) {
    if (s.files.Exists(marker)) s.files.MoveAside(slot_text + "_*.*", marker);
    if (s.files.Exists(player)) s.files.MoveAside(player);
    return;
  }
  if (s.files.Exists(marker)) s.files.Delete(slot_text + "_*.*", marker);
  if (s.files.Exists(player)) s.files.Delete(player);
}

// Step 10, for one slot: every record is written back, changed or not. A
// power cut can take what was written and not flushed: a player's files go
// for good (the directory flushed) before the record is written vacant, so
// that whatever the disk keeps, the next night finds the player with files
// to remove, the player without files, or neither.
void PurgeSlot(DailyState& s, int slot) {
  RosterRecord record;
  size_t found = s.files.ReadRecord(kChannel, slot, record.bytes);
  if (found == 0) {
    // Past the end of a short roster: the slot is vacant.
    PutField("None", record.name());
    PutField(DateText(s.session), record.date());
  } else if (found < record.bytes.size()) {
    // Cut off inside the record: what is there is kept, and the player is
    // taken as seen today rather than as away since year 0.
    for (size_t i = found; i < kNameWidth; ++i) record.bytes[i] = ' ';
    PutField(DateText(s.session), record.date());
  }
  if (LeftPart(TakeField(record.name()), 4) != "None") {
    float last_on = LastOnDayNumber(TakeField(record.date()), s.months);
    float days = s.today - last_on;
    if (std::fabs(days) > s.idle_limit) {
      ReportRemoval(s, record, days);
      ++s.players_removed;
      // Kept aside: the removal and the record as it was, on disk before a
      // file is moved.
      if (!s.keep.empty() && !s.dry_run) {
        s.files.MakeSlotFolder(SlotText(slot));
        s.files.WriteAside(
            std::string(kRemovalFile),
            RemovalLine(record, days) + "\r\n" +
                std::string(record.bytes.data(), record.bytes.size()) + "\r\n");
      }
      PutField("None", record.name());
      DeletePlayerFiles(s, slot);
      if (!s.dry_run) s.files.FlushDirectory();
    }
  }
  if (!s.dry_run) s.files.WriteRecord(kChannel, slot, record.bytes);
}

void Purge(DailyState& s) {
  // The folder that keeps removed players' files is usable before anyone is
  // removed.
  if (!s.keep.empty()) s.files.OpenKeepFolder(s.keep, s.night);
  if (s.roster_missing) return;  // a dry run: the new roster is all vacant
  if (s.dry_run) s.files.CheckChange("user.maz", Files::Change::kWriteInPlace);
  s.files.OpenRecordFile("user.maz", kChannel, kRecordLength, s.dry_run);
  for (int slot = 1; slot <= kSlots; ++slot) PurgeSlot(s, slot);
  s.files.CloseKeepFolder();
  s.files.Close(kChannel);
}

// Step 11: the new daily file is complete on disk before it takes the old
// one's place, so daily.fil is never missing or partial.
void RewriteDailyFile(DailyState& s) {
  if (s.dry_run) {
    s.files.CheckChange("daily.fil", Files::Change::kReplace);
    s.console.WriteLine("Dry run: " + std::to_string(s.players_removed) +
                        " player" + (s.players_removed == 1 ? "" : "s") +
                        " and " + std::to_string(s.files_removed) + " file" +
                        (s.files_removed == 1 ? "" : "s") +
                        " would be removed; nothing was changed");
    return;
  }
  s.files.OpenReplacement("daily.fil", kChannel, /*private_file=*/false);
  WriteDailyLines(s, DateText(s.session), s.first_pass_through, s.draw,
                  s.second_pass_through);
  s.files.CommitReplacement(kChannel);
}

// A folder path as given, in DOS's way: either separator, no trailing one.
std::string FolderPath(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The night folder's name: today as yyyy-mm-dd, from the mm-dd-yyyy date.
std::string NightName(Session& session) {
  std::string date = DateText(session);
  return date.substr(6, 4) + "-" + date.substr(0, 2) + "-" + date.substr(3, 2);
}

// The slot of a folder that --keep-removed made ("7", or "7-2" for a slot
// removed twice in one night) inside a night's folder (yyyy-mm-dd); 0 when
// the path is not such a folder.
int KeptSlot(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return 0;
  std::string folder = path.substr(slash + 1);
  size_t up = path.rfind('/', slash - 1);
  std::string night =
      path.substr(up == std::string::npos ? 0 : up + 1,
                  slash - (up == std::string::npos ? 0 : up + 1));
  auto digits = [](std::string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) {
      return c >= '0' && c <= '9';
    });
  };
  if (night.size() != 10 || night[4] != '-' || night[7] != '-' ||
      !digits(night.substr(0, 4)) || !digits(night.substr(5, 2)) ||
      !digits(night.substr(8, 2))) {
    return 0;
  }
  std::string slot = folder.substr(0, folder.find('-'));
  if (slot.size() < folder.size() &&
      !digits(std::string_view(folder).substr(slot.size() + 1))) {
    return 0;
  }
  if (!digits(slot) || slot[0] == '0' || slot.size() > 2) return 0;
  int n = std::stoi(slot);
  return n <= kSlots ? n : 0;
}

// zwdaily --restore FOLDER: the slot's files back into the game directory,
// then its record into the roster; refused, changing nothing, when the
// folder is not one that --keep-removed made, the slot is not vacant, or a
// file of the slot is in the game directory.
void Restore(DailyState& s, const std::string& given) {
  Session& step = s.session;
  std::string path = FolderPath(given);
  auto refuse = [&](const std::string& why) {
    Fail(kPathFileAccessError, given, why);
  };

  step.Step(1);
  int slot = KeptSlot(path);
  if (slot == 0) {
    refuse(
        "not a folder that zwdaily --keep-removed made (DIR/yyyy-mm-dd/slot)");
  }
  std::string slot_text = SlotText(slot);
  std::vector<std::string> kept = s.files.KeptFiles(path);
  bool has_removal = false;
  std::vector<std::string> files;
  for (const std::string& name : kept) {
    if (name == kRemovalFile) {
      has_removal = true;
    } else if (name == slot_text + ".plr" ||
               NameMatches(slot_text + "_*.*", name)) {
      files.push_back(name);
    } else {
      refuse("holds " + name + ", which is no file of slot " + slot_text);
    }
  }
  if (!has_removal) refuse("holds no " + std::string(kRemovalFile));
  std::string removal = s.files.ReadKept(path, std::string(kRemovalFile), 4096);
  RosterRecord record;
  size_t end = removal.find("\r\n");
  if (end == std::string::npos || !removal.starts_with("Removed: ") ||
      removal.size() != end + 2 + kRecordLength + 2 ||
      !removal.ends_with("\r\n")) {
    refuse(std::string(kRemovalFile) + " is not as --keep-removed writes it");
  }
  std::copy_n(removal.begin() + static_cast<std::ptrdiff_t>(end + 2),
              kRecordLength, record.bytes.begin());
  if (removal.substr(9, kNameWidth) != TakeField(record.name()) ||
      LeftPart(TakeField(record.name()), 4) == "None") {
    refuse(std::string(kRemovalFile) + " is not as --keep-removed writes it");
  }

  step.Step(2);
  // A record file is made when missing: the roster must be there already.
  if (!s.files.Exists("user.maz")) {
    Fail(kPathFileAccessError, "user.maz",
         "no roster in the game directory; nothing was restored");
  }
  s.files.OpenRecordFile("user.maz", kChannel, kRecordLength);
  RosterRecord now;
  s.files.ReadRecord(kChannel, slot, now.bytes);
  if (LeftPart(TakeField(now.name()), 4) != "None") {
    Fail(kPathFileAccessError, "user.maz",
         "slot " + slot_text + " is not vacant: " + TakeField(now.name()) +
             " holds it");
  }
  for (const std::string& name : {slot_text + ".plr", slot_text + "_*.*"}) {
    for (const std::string& there : s.files.Matching(name)) {
      Fail(kPathFileAccessError, there,
           "a file of slot " + slot_text +
               " is in the game directory; nothing was restored");
    }
  }

  // The files first, on disk before the record names the player again.
  step.Step(3);
  for (const std::string& name : files) s.files.MoveBack(path, name);
  s.files.FlushDirectory();

  step.Step(4);
  s.files.WriteRecord(kChannel, slot, record.bytes);
  s.files.Close(kChannel);

  step.Step(5);
  s.files.DeleteKept(path, std::string(kRemovalFile));
  s.console.WriteLine("Restored: " + TakeField(record.name()) + " last on:" +
                      TakeField(record.date()) + " to slot " + slot_text);
  for (const std::string& name : files) s.console.WriteLine("  " + name);
}

}  // namespace

void DailyRun(Run& run) {
  DailyState s(run);
  Session& step = s.session;
  if (auto restore = run.values.find("--restore");
      restore != run.values.end()) {
    return Restore(s, restore->second);
  }
  if (auto keep = run.values.find("--keep-removed"); keep != run.values.end()) {
    s.keep = FolderPath(keep->second);
    s.night = NightName(s.session);
  }

  step.Step(1);
  CreateDailyFileWhenMissing(s);

  step.Step(2);
  ReadDailyFile(s);
  RefuseAClockBehindTheLastRun(s);

  step.Step(3);
  s.months = FillMonthTable(DateText(s.session));

  step.Step(4);
  s.random.Seed(SecondsValue(s.session));

  step.Step(5);
  s.draw = DailyDraw(s);

  step.Step(6);
  s.today = TodayDayNumber(DateText(s.session), s.months);

  step.Step(7);
  CreateRosterWhenMissing(s);

  step.Step(8);
  BackUpRoster(s);

  step.Step(9);
  ReadIdleLimit(s);

  step.Step(10);
  Purge(s);

  step.Step(11);
  RewriteDailyFile(s);

  step.Step(12);
}

}  // namespace zw::daily
