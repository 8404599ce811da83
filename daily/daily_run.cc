#include "daily_run.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>

#include "clock_console.h"
#include "day_numbers.h"
#include "failure.h"
#include "kept_folders.h"
#include "purge.h"
#include "record_file.h"
#include "removed_slot.h"
#include "restore.h"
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
    "Daily maintenance of the game {directory}: the daily draw, the roster\n"
    "backup and the purge of idle players.",
    "Run it once a day in the game {directory}. It rewrites daily.fil with a\n"
    "new draw, creates user.maz when missing and copies it to user.bak, reads\n"
    "the idle limit in days from limit.fil, and removes every player whose\n"
    "last-on date lies more than the limit away from today: the roster name\n"
    "becomes None and the slot's player file and maze files are deleted.\n"
    "\n"
    "  -n, --dry-run  show which players and files a run now would remove,\n"
    "                 changing nothing, and fail where the run would: on a\n"
    "                 file the running user may not write, replace or delete\n"
    "  --keep-removed DIR\n"
    "                 keep a removed player's files in\n"
    "                 DIR{/}yyyy-mm-dd{/}SLOT{/} instead of deleting them,\n"
    "                 beside removed.fil, the journal of the removal; DIR is\n"
    "                 yours (or {root}'s), no one else's to change and "
    "outside\n"
    "                 the game {directory}; each file stays itself on the\n"
    "                 game {directory}'s {mount}, else a copy that is yours\n"
    "                 alone (no set-id or execute bit); a run cut short is\n"
    "                 taken up from its journal\n"
    "  --restore FOLDER\n"
    "                 put back a slot kept by --keep-removed: its files and\n"
    "                 its roster record (the slot must be vacant and nothing\n"
    "                 at its files' names); run again, it completes a restore\n"
    "                 cut short\n"
    "\n",
    /*keyboard_check=*/true,
    /*takes_dry_run=*/true,
    kOptions,
};

namespace {

constexpr int kChannel = 1;
constexpr int kBackupChannel = 2;
constexpr float kNeverDrawn = 55;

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
  // --keep-removed: the folder that keeps removed players' files.
  std::string keep;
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
  PurgeTally removed;
};

void WriteDailyLines(DailyState& s, std::string_view date, float first,
                     float draw, float second) {
  s.files.WriteTextLine(kChannel, date);
  s.files.WriteNumberLine(kChannel, first);
  s.files.WriteNumberLine(kChannel, draw);
  s.files.WriteNumberLine(kChannel, second);
}

// " in" and the game directory, for a dry run's line of a file it would
// create: a dry run in the wrong place says where it looked.
std::string InFolder(DailyState& s) {
  std::string here = s.session.os().WorkingDirectory();
  return here.empty() ? "" : " in " + ShownPath(here, s.session.os(), s.words);
}

// The run date of a new daily file: before any real one.
constexpr std::string_view kFirstRunDate = "01/01/1980";

// Step 1: a new daily file is complete before it takes its name, so that it
// is never there empty or cut. A dry run fails where the run would. A daily
// file that was lost costs the game its two numbers and tonight's clock
// checks their last run: the operator is told.
void CreateDailyFileWhenMissing(DailyState& s) {
  if (s.files.Exists("daily.fil")) return;
  if (s.dry_run) {
    s.files.CheckChange("daily.fil", Files::Change::kReplace);
    s.console.WriteLine("Would create daily.fil" + InFolder(s));
    s.daily_missing = true;
  } else {
    s.files.OpenReplacement("daily.fil", kChannel, /*private_file=*/false);
    WriteDailyLines(s, kFirstRunDate, 7, 7, 7);
    s.files.CommitReplacement(kChannel);
  }
  s.console.Warn(std::string(kProgram.name) +
                 ": daily.fil: there was none, and " +
                 (s.dry_run ? "a run makes" : "this run made") +
                 " a new one: the game's two numbers in it start again at "
                 "7, and tonight's clock checks have no last run to compare "
                 "with");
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

// Whether the daily file tells the date of a last run: not the date of a
// new daily file, and a date.
bool LastRunKnown(const DailyState& s) {
  return s.run_date != kFirstRunDate && DateOf(s.run_date).has_value();
}

// Step 2, after the daily file is read: a clock set back (a flat battery, a
// new virtual machine) would take every player as away for decades, or as
// back from the future, and purge them all; so would a clock set ahead
// (which would also leave a future date for every later night). The run
// stops instead, with what to do when the clock is right after all. The
// same day as the last run is no clock behind; a clock more than a year
// ahead of the last run is taken as wrong. A run date that is no date is
// not looked at.
void CheckTheClock(DailyState& s) {
  std::string today = DateText(s.session);
  std::optional<Date> last = DateOf(s.run_date);
  std::optional<Date> now = DateOf(today);
  if (!last || !now) return;
  if (*now < *last) {
    Fail(kIllegalFunctionCall, s.daily_path,
         "the clock says " + today + ", before the last run on " + s.run_date +
             "; set the clock, or, if the clock is right, the last run was "
             "made with a clock ahead: put today's date in the first line of " +
             s.daily_path);
  }
  Date year_after = {last->year + 1, last->month, last->day};
  if (LastRunKnown(s) && *now > year_after) {
    Fail(kIllegalFunctionCall, s.daily_path,
         "the clock says " + today +
             ", more than a year after the last run "
             "on " +
             s.run_date +
             "; set the clock, or, if the board was really closed that long, "
             "put today's date in the first line of " +
             s.daily_path +
             " (deleting it would reset the two numbers the game keeps in "
             "it)");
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
    s.console.WriteLine("Would create user.maz" + InFolder(s));
    s.roster_missing = true;
    return;
  }
  RosterRecord vacant;
  PutField("None", vacant.name());
  PutField(DateText(s.session), vacant.date());
  // Written whole, records 1 to 50 in order, before it takes its name: the
  // game never finds a roster cut short. Said only once the new roster may
  // be made (a hidden user.maz refuses it): never as if every player were
  // lost when none is.
  s.files.OpenReplacement("user.maz", kChannel, /*private_file=*/false);
  s.console.WriteLine("Creating User.maz file");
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
    f.note = {};  // what is kept is said below
    s.console.Warn(FailureLine(kProgram, f, s.session.os(), s.words) +
                   "; no new backup was made, the previous one is kept");
  }
  s.files.Close(kChannel);
}

// The bytes of a line for a line on standard error: at most 40, a tab, LF
// and CR named, other control bytes shown as "?".
std::string Quoted(std::string_view line) {
  std::string shown;
  for (char c : line.substr(0, 40)) {
    shown += c == '\t'   ? "<TAB>"
             : c == '\n' ? "<LF>"
             : c == '\r' ? "<CR>"
             : static_cast<unsigned char>(c) < 0x20 || c == 0x7F
                 ? std::string("?")
                 : std::string(1, c);
  }
  return "\"" + shown + "\"";
}

// The number field of the limit file's first line, as the number field
// reader takes it, alone on its line: before it blanks, tabs and LF bytes;
// the field itself up to a blank or comma, its tabs and LF bytes skipped as
// the number reader skips them ("3<TAB>0" is 30); after it, to the end of
// the line, blanks, tabs and LF bytes alone. Empty when anything else
// stands on the line ("1 000", "30 days", "30,60").
std::string_view LimitField(std::string_view line) {
  constexpr std::string_view kSpace = " \t\n";
  size_t start = std::min(line.find_first_not_of(kSpace), line.size());
  size_t end = std::min(line.find_first_of(" ,", start), line.size());
  if (line.find_first_not_of(kSpace, end) != std::string_view::npos) return {};
  return line.substr(start, end - start);
}

// Step 9: a limit that is not wholly a number of days ("3O", "&", "0x1E"),
// or is negative, would purge players who are not idle; so would one that
// is not alone on its line ("1,000", "3 0", "30 days", "30,60", of which
// the number field reads the start). The run stops instead, quoting the
// line. A byte order mark (as Notepad saves a text) is named.
void ReadIdleLimit(DailyState& s) {
  s.files.OpenForReading("limit.fil", kChannel);
  std::string line = s.files.ReadLine(kChannel);
  std::string path = s.files.PathOf(kChannel);
  for (std::string_view mark : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"}) {
    if (line.starts_with(mark)) {
      Fail(kIllegalFunctionCall, path,
           "it begins with a byte order mark (" +
               std::string(mark.size() == 3 ? "UTF-8" : "UTF-16") +
               ", as Notepad saves a text), which is no number of days; "
               "write it plainly: " +
               std::string(s.words.write_limit));
    }
  }
  std::string_view field = LimitField(line);
  std::string raw;
  if (!field.empty()) {
    StringSource in(field);
    s.idle_limit = ReadNumberField(in, &raw);
  }
  if (field.empty() || !IsWholeNumber(raw) || s.idle_limit < 0) {
    Fail(kIllegalFunctionCall, path,
         "the idle limit " + Quoted(line) + " is not a number of days");
  }
  s.files.Close(kChannel);
}

// Step 10: the purge, planned in full before anything is removed.
void Purge(DailyState& s, Run& run) {
  PurgeSettings settings;
  settings.dry_run = s.dry_run;
  settings.roster_missing = s.roster_missing;
  settings.keep = s.keep;
  settings.today_text = DateText(s.session);
  settings.today = s.today;
  settings.months = s.months;
  settings.idle_limit = s.idle_limit;
  settings.last_run_known = LastRunKnown(s);
  settings.last_run = s.run_date;
  settings.daily_path = s.daily_path;
  s.removed = daily::Purge(run, settings);
}

// Step 11: the new daily file is complete on disk before it takes the old
// one's place, so daily.fil is never missing or partial.
void RewriteDailyFile(DailyState& s) {
  if (s.dry_run) {
    s.files.CheckChange("daily.fil", Files::Change::kReplace);
    int players = s.removed.players, files = s.removed.files;
    s.console.WriteLine(
        "Dry run: " + std::to_string(players) + " player" +
        (players == 1 ? "" : "s") + " and " + std::to_string(files) + " file" +
        (files == 1 ? "" : "s") + " would be removed; nothing was changed");
    return;
  }
  s.files.OpenReplacement("daily.fil", kChannel, /*private_file=*/false);
  WriteDailyLines(s, DateText(s.session), s.first_pass_through, s.draw,
                  s.second_pass_through);
  s.files.CommitReplacement(kChannel);
}

}  // namespace

void DailyRun(Run& run) {
  DailyState s(run);
  Session& step = s.session;
  if (auto restore = run.values.find("--restore");
      restore != run.values.end()) {
    return Restore(run, restore->second, DateText(s.session));
  }
  if (auto keep = run.values.find("--keep-removed"); keep != run.values.end()) {
    s.keep = FolderPath(keep->second);
  }

  // The idle limit is read before anything is made: a run that cannot have
  // it (a scheduler's line without its cd, a limit typed wrong) leaves the
  // directory as it found it. Its failures are those of step 9.
  step.Step(9);
  ReadIdleLimit(s);

  step.Step(1);
  CreateDailyFileWhenMissing(s);

  step.Step(2);
  ReadDailyFile(s);
  CheckTheClock(s);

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

  step.Step(10);
  Purge(s, run);

  step.Step(11);
  RewriteDailyFile(s);

  step.Step(12);
}

}  // namespace zw::daily
