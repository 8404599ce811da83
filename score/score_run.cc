#include "score_run.h"

#include <array>
#include <string>

#include "bulletin.h"
#include "clock_console.h"
#include "text_fields.h"

namespace zw::score {

const Program kProgram = {
    "zwscore",
    "Builds the top-ten score bulletin score.txt of the game directory.",
    "Run it in the game directory after play. It reads the player files\n"
    "1.plr to 50.plr, score.fil and end.fil, writes the new score.fil and the\n"
    "bulletin score.txt, and deletes end.fil. Without end.fil it only writes\n"
    "score.new.\n",
    /*keyboard_check=*/true,
};

namespace {

// Channels of the build run.
constexpr int kPlayerChannel = 1;
constexpr int kOldScoreChannel = 1;
constexpr int kBulletinChannel = 1;
constexpr int kNewScoreChannel = 2;
constexpr int kQuestEndChannel = 3;

constexpr int kSlots = 50;
constexpr int kTopTen = 10;
constexpr float kChosen = -2;

struct Player {
  std::string name;
  float level = 0;
  float experience = 0;
  float days = 0;
};

const Player kEmptySlot = {"None", 0, 0, 0};

// A name and three numbers: a top-ten entry or a quest record.
struct Record {
  std::string name;
  float first = 0;
  float second = 0;
  float days = 0;
};

// The state of one build run.
struct BuildState {
  explicit BuildState(Run& r) : session(r.session), files(r.files) {}
  Session& session;
  Files& files;
  std::array<Player, kSlots + 1> table;  // entry 0 is never filled
  Record last_quest;
  Record quickest_quest;
  Record quest_end;
  std::string completion_flag;
};

void SkipNumbers(Files& files, int channel, int count) {
  for (int i = 0; i < count; ++i) files.ReadNumberField(channel);
}

// Step 1: fills entry `slot` from its player file.
void ScanPlayerFile(BuildState& s, int slot) {
  Player& p = s.table[slot];
  std::string name = SlotText(slot) + ".plr";
  if (!s.files.Exists(name)) {
    p = kEmptySlot;
    return;
  }
  s.files.OpenForReading(name, kPlayerChannel);
  std::string leading = s.files.ReadTextField(kPlayerChannel);
  if (leading == "*") leading = s.files.ReadTextField(kPlayerChannel);
  if (NumericValue(leading) == 0) {
    s.files.Close(kPlayerChannel);
    p = kEmptySlot;
    return;
  }
  p.name = s.files.ReadTextField(kPlayerChannel);
  SkipNumbers(s.files, kPlayerChannel, 1);
  p.level = s.files.ReadNumberField(kPlayerChannel);
  SkipNumbers(s.files, kPlayerChannel, 8);
  p.experience = s.files.ReadNumberField(kPlayerChannel);
  SkipNumbers(s.files, kPlayerChannel, 5);
  p.days = s.files.ReadNumberField(kPlayerChannel);
  s.files.Close(kPlayerChannel);
  if (p.experience == 0) p = kEmptySlot;
}

void WriteEntry(BuildState& s, std::string_view name, float a, float b,
                float c) {
  s.files.WriteTextLine(kNewScoreChannel, name);
  s.files.WriteNumberLine(kNewScoreChannel, a);
  s.files.WriteNumberLine(kNewScoreChannel, b);
  s.files.WriteNumberLine(kNewScoreChannel, c);
}

// Step 3: ten rounds, each writing the highest experience not yet chosen;
// the lowest slot wins a tie.
void WriteTopTen(BuildState& s) {
  for (int round = 0; round < kTopTen; ++round) {
    float best = -1;
    int chosen = 0;
    for (int k = 1; k <= kSlots; ++k) {
      if (s.table[k].experience > best) {
        best = s.table[k].experience;
        chosen = k;
      }
    }
    // Only experiences of -1 or less are left: the place stays empty.
    const Player& p = chosen != 0 ? s.table[chosen] : kEmptySlot;
    WriteEntry(s, p.name, p.experience, p.level, p.days);
    if (chosen != 0) s.table[chosen].experience = kChosen;
  }
}

Record ReadScoreRecord(Files& files, int channel) {
  Record q;
  q.name = files.ReadTextField(channel);
  q.first = files.ReadNumberField(channel);
  q.second = files.ReadNumberField(channel);
  q.days = files.ReadNumberField(channel);
  return q;
}

void WriteScoreRecord(BuildState& s, const Record& q) {
  WriteEntry(s, q.name, q.first, q.second, q.days);
}

// Step 4: the two quest records after the old top ten's 40 fields.
void ReadOldRecords(BuildState& s) {
  s.files.OpenForReading("score.fil", kOldScoreChannel);
  for (int i = 0; i < 4 * kTopTen; ++i) s.files.ReadTextField(kOldScoreChannel);
  s.last_quest = ReadScoreRecord(s.files, kOldScoreChannel);
  s.quickest_quest = ReadScoreRecord(s.files, kOldScoreChannel);
  s.files.Close(kOldScoreChannel);
}

// Step 6: the eight fields of the quest-end file.
void ReadQuestEnd(BuildState& s) {
  s.files.OpenForReading("end.fil", kQuestEndChannel);
  s.quest_end = ReadScoreRecord(s.files, kQuestEndChannel);
  s.files.ReadTextField(kQuestEndChannel);
  s.completion_flag = s.files.ReadTextField(kQuestEndChannel);
  s.files.ReadTextField(kQuestEndChannel);
  s.files.ReadTextField(kQuestEndChannel);
  s.files.Close(kQuestEndChannel);
}

void WriteBulletinLine(BuildState& s, std::string_view text) {
  s.files.WriteTextLine(kBulletinChannel, text);
}

void WriteCentredLine(BuildState& s, std::string_view text) {
  s.files.WriteText(kBulletinChannel, CentringBlanks(text));
  s.files.WriteTextLine(kBulletinChannel, text);
}

}  // namespace

void BuildRun(Run& run) {
  BuildState s(run);
  Session& step = s.session;

  step.Step(1);
  for (int slot = 1; slot <= kSlots; ++slot) ScanPlayerFile(s, slot);

  step.Step(2);
  // The run's own scratch file: every spelling an earlier run (or anyone)
  // left goes first, and the new one is of the run's own making, private
  // until it is complete (closed at step 8, or at the end of the run).
  if (s.files.Exists("score.new")) s.files.Delete("score.new");
  s.files.OpenReplacement("score.new", kNewScoreChannel,
                          /*private_file=*/false);

  step.Step(3);
  WriteTopTen(s);
  s.table = {};  // read by nothing after the selection

  step.Step(4);
  ReadOldRecords(s);

  step.Step(5);
  if (!s.files.Exists("end.fil")) return;  // step 17 closes score.new

  step.Step(6);
  ReadQuestEnd(s);
  bool completed = s.completion_flag == "Y";

  // The quest records are chosen by reference: a name may be very long.
  step.Step(7);
  const Record& last_quest = completed ? s.quest_end : s.last_quest;
  WriteScoreRecord(s, last_quest);

  step.Step(8);
  bool quicker = completed && s.quickest_quest.days > s.quest_end.days;
  WriteScoreRecord(s, quicker ? s.quest_end : s.quickest_quest);
  s.files.Close(kNewScoreChannel);

  step.Step(9);
  s.files.Replace("score.new", "score.fil");

  // The bulletin takes the place of the old one only when it is complete:
  // the board never shows half a bulletin.
  step.Step(10);
  s.files.OpenReplacement("score.txt", kBulletinChannel,
                          /*private_file=*/false);

  step.Step(11);
  std::string date = DateText(s.session);
  std::string time = TimeText(s.session);
  WriteCentredLine(s, HeaderText(date, time));
  WriteBulletinLine(s, " ");
  WriteBulletinLine(s, kHeading);
  WriteBulletinLine(s, kRule);
  s.files.OpenForReading("score.fil", kNewScoreChannel);

  step.Step(12);
  for (int i = 0; i < kTopTen; ++i) {
    Record e = ReadScoreRecord(s.files, kNewScoreChannel);
    WriteBulletinLine(s, ScoreLine(e.name, e.first, e.second, e.days));
  }

  step.Step(13);
  WriteBulletinLine(s, " ");

  step.Step(14);
  {
    Record last = ReadScoreRecord(s.files, kNewScoreChannel);
    WriteCentredLine(s, LastQuestText(last.name, last.days));
  }
  Record quickest = ReadScoreRecord(s.files, kNewScoreChannel);
  WriteCentredLine(s, QuickestQuestText(quickest.name, quickest.days));

  step.Step(15);
  s.files.CommitReplacement(kBulletinChannel);
  // Closed here rather than at the end, so that deleting the quest-end file
  // is the last file action: a run cut short anywhere before it leaves
  // end.fil for the next run to take in again.
  s.files.Close(kNewScoreChannel);

  step.Step(16);
  s.files.Delete("end.fil");

  step.Step(17);
}

}  // namespace zw::score
