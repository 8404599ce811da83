#include "daily_run.h"

#include <array>
#include <cmath>
#include <span>
#include <string>

#include "clock_console.h"
#include "day_numbers.h"
#include "record_file.h"
#include "text_fields.h"

namespace zw::daily {

const Program kProgram = {
    "zwdaily",
    "Daily maintenance of the game directory: the daily draw, the roster\n"
    "backup and the purge of idle players.",
    "Run it once a day in the game directory. It rewrites daily.fil with a\n"
    "new draw, creates user.maz when missing and copies it to user.bak, reads\n"
    "the idle limit in days from limit.fil, and removes every player whose\n"
    "last-on date lies more than the limit away from today: the roster name\n"
    "becomes None and the slot's player file and maze files are deleted.\n"
    "Exit status: 0 done, 2 bad usage, 255 failure report; SIGINT and SIGTERM\n"
    "break the run off (*Break*).\n",
    /*keyboard_check=*/true,
};

namespace {

constexpr int kChannel = 1;
constexpr int kSlots = 50;
constexpr int kRecordLength = 30;
constexpr size_t kNameWidth = 20;
constexpr float kNeverDrawn = 55;

// One roster record: the name field and the last-on date field.
struct RosterRecord {
  std::array<char, kRecordLength> bytes{};
  std::span<char> name() { return std::span(bytes).first(kNameWidth); }
  std::span<char> date() { return std::span(bytes).subspan(kNameWidth); }
};

struct DailyState {
  explicit DailyState(Run& r)
      : session(r.session), files(r.files), console(r.console) {}
  Session& session;
  Files& files;
  Console& console;
  float first_pass_through = 0;
  float previous_draw = 0;
  float second_pass_through = 0;
  float draw = 0;
  MonthTable months{};
  float today = 0;
  Random random;
  float idle_limit = 0;
};

void WriteDailyFile(DailyState& s, std::string_view name, std::string_view date,
                    float first, float draw, float second) {
  s.files.OpenForWriting(name, kChannel);
  s.files.WriteTextLine(kChannel, date);
  s.files.WriteNumberLine(kChannel, first);
  s.files.WriteNumberLine(kChannel, draw);
  s.files.WriteNumberLine(kChannel, second);
  s.files.Close(kChannel);
}

// Step 2: the run date is read and not used.
void ReadDailyFile(DailyState& s) {
  s.files.OpenForReading("Daily.fil", kChannel);
  s.files.ReadTextField(kChannel);
  s.first_pass_through = s.files.ReadNumberField(kChannel);
  s.previous_draw = s.files.ReadNumberField(kChannel);
  s.second_pass_through = s.files.ReadNumberField(kChannel);
  s.files.Close(kChannel);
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
  RosterRecord vacant;
  PutField("None", vacant.name());
  PutField(DateText(s.session), vacant.date());
  s.console.WriteLine("Creating User.maz file");
  s.files.OpenRecordFile("user.maz", kChannel, kRecordLength);
  for (int slot = 1; slot <= kSlots; ++slot) {
    s.files.WriteRecord(kChannel, slot, vacant.bytes);
  }
  s.files.Close(kChannel);
}

// Step 8: the copy goes through the command interpreter, naming both files
// as they stand on disk.
void BackUpRoster(DailyState& s) {
  ShellCommand(s.session, CopyCommand(s.files.DiskPath("user.maz"),
                                      s.files.DiskPath("user.bak")));
}

// Step 9.
void ReadIdleLimit(DailyState& s) {
  s.files.OpenForReading("limit.fil", kChannel);
  s.idle_limit = s.files.ReadNumberField(kChannel);
  s.files.Close(kChannel);
}

void ReportRemoval(DailyState& s, RosterRecord& record, float days) {
  s.console.PlaceCursor(22, 1);
  s.console.Write("Removed: ");
  s.console.Write(TakeField(record.name()));
  s.console.Write(" last on:");
  s.console.Write(TakeField(record.date()));
  s.console.Write(" # days:");
  s.console.WriteNumberLine(days);
}

// The removed player's own files: the maze files only when the slot's
// marker file is there, then the player file. The marker goes last, so a run
// cut short among the maze files still finds it and the next run finishes
// the job.
void DeletePlayerFiles(DailyState& s, int slot) {
  std::string slot_text = SlotText(slot);
  std::string marker = slot_text + "_1.maz";
  if (s.files.Exists(marker)) s.files.Delete(slot_text + "_*.*", marker);
  if (s.files.Exists(slot_text + ".plr")) s.files.Delete(slot_text + ".plr");
}

// Step 10, for one slot: every record is written back, changed or not.
void PurgeSlot(DailyState& s, int slot) {
  RosterRecord record;
  size_t found = s.files.ReadRecord(kChannel, slot, record.bytes);
  if (found == 0) {
    // Past the end of a short roster: the slot is vacant.
    PutField("None", record.name());
    PutField(DateText(s.session), record.date());
  } else if (LeftPart(TakeField(record.name()), 4) != "None") {
    float last_on = LastOnDayNumber(TakeField(record.date()), s.months);
    float days = s.today - last_on;
    if (std::fabs(days) > s.idle_limit) {
      ReportRemoval(s, record, days);
      PutField("None", record.name());
      DeletePlayerFiles(s, slot);
    }
  }
  s.files.WriteRecord(kChannel, slot, record.bytes);
}

}  // namespace

void DailyRun(Run& run) {
  DailyState s(run);
  Session& step = s.session;

  step.Step(1);
  if (!s.files.Exists("daily.fil")) {
    WriteDailyFile(s, "daily.fil", "01/01/1980", 7, 7, 7);
  }

  step.Step(2);
  ReadDailyFile(s);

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
  s.files.OpenRecordFile("user.maz", kChannel, kRecordLength);
  for (int slot = 1; slot <= kSlots; ++slot) PurgeSlot(s, slot);
  s.files.Close(kChannel);

  step.Step(11);
  // The new daily file is complete on disk before it takes the old one's
  // place, so daily.fil is never missing or partial.
  WriteDailyFile(s, "daily.new", DateText(s.session), s.first_pass_through,
                 s.draw, s.second_pass_through);
  s.files.Replace("daily.new", "daily.fil");

  step.Step(12);
}

}  // namespace zw::daily
