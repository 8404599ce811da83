#include "score_run.h"

#include <algorithm>
#include <string>
#include <vector>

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
constexpr size_t kTopTen = 10;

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
  // The top ten so far, highest experience first; of two equal ones, the
  // lower slot first. Only these names are held, however long.
  std::vector<Player> top;
  Record last_quest;
  Record quickest_quest;
  Record quest_end;
  std::string completion_flag;
};

void SkipNumbers(Files& files, int channel, int count) {
  for (int i = 0; i < count; ++i) files.ReadNumberField(channel);
}

// Step 1: the entry of `slot`, from its player file.
Player ScanPlayerFile(BuildState& s, int slot) {
  std::string name = SlotText(slot) + ".plr";
  if (!s.files.OpenForReadingIfExists(name, kPlayerChannel)) return kEmptySlot;
  std::string leading = s.files.ReadTextField(kPlayerChannel);
  if (leading == "*") leading = s.files.ReadTextField(kPlayerChannel);
  if (NumericValue(leading) == 0) {
    s.files.Close(kPlayerChannel);
    return kEmptySlot;
  }
  leading = {};
  Player p;
  p.name = s.files.ReadTextField(kPlayerChannel);
  SkipNumbers(s.files, kPlayerChannel, 1);
  p.level = s.files.ReadNumberField(kPlayerChannel);
  SkipNumbers(s.files, kPlayerChannel, 8);
  p.experience = s.files.ReadNumberField(kPlayerChannel);
  SkipNumbers(s.files, kPlayerChannel, 5);
  p.days = s.files.ReadNumberField(kPlayerChannel);
  s.files.Close(kPlayerChannel);
  if (p.experience == 0) return kEmptySlot;
  return p;
}

// Step 1, as each slot is read: the top ten are the ten highest experiences
// above -1, the lower slot first among equal ones. The slots come in order,
// so a new entry goes after every one of its experience or more.
void Place(BuildState& s, Player p) {
  if (!(p.experience > -1)) return;
  auto at = std::find_if(s.top.begin(), s.top.end(), [&](const Player& q) {
    return p.experience > q.experience;
  });
  if (static_cast<size_t>(at - s.top.begin()) >= kTopTen) return;
  s.top.insert(at, std::move(p));
  if (s.top.size() > kTopTen) s.top.pop_back();
}

void WriteEntry(BuildState& s, std::string_view name, float a, float b,
                float c) {
  s.files.WriteTextLine(kNewScoreChannel, name);
  s.files.WriteNumberLine(kNewScoreChannel, a);
  s.files.WriteNumberLine(kNewScoreChannel, b);
  s.files.WriteNumberLine(kNewScoreChannel, c);
}

// Step 3: the top ten; a place no experience above -1 took stays empty.
void WriteTopTen(BuildState& s) {
  for (size_t place = 0; place < kTopTen; ++place) {
    const Player& p = place < s.top.size() ? s.top[place] : kEmptySlot;
    WriteEntry(s, p.name, p.experience, p.level, p.days);
  }
}

// A record of the score file; of its name, only the first `keep` bytes.
Record ReadScoreRecord(Files& files, int channel, size_t keep = kWhole) {
  Record q;
  q.name = files.ReadTextField(channel, keep);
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
  for (size_t i = 0; i < 4 * kTopTen; ++i)
    s.files.SkipTextField(kOldScoreChannel);
  s.last_quest = ReadScoreRecord(s.files, kOldScoreChannel);
  s.quickest_quest = ReadScoreRecord(s.files, kOldScoreChannel);
  s.files.Close(kOldScoreChannel);
}

// Step 6: the eight fields of the quest-end file.
void ReadQuestEnd(BuildState& s) {
  s.files.OpenForReading("end.fil", kQuestEndChannel);
  s.quest_end = ReadScoreRecord(s.files, kQuestEndChannel);
  s.files.SkipTextField(kQuestEndChannel);
  // Only whether it is "Y" counts.
  s.completion_flag = s.files.ReadTextField(kQuestEndChannel, 2);
  s.files.SkipTextField(kQuestEndChannel);
  s.files.SkipTextField(kQuestEndChannel);
  s.files.Close(kQuestEndChannel);
}

void WriteBulletinLine(BuildState& s, std::string_view text) {
  s.files.WriteTextLine(kBulletinChannel, text);
}

void WriteCentredLine(BuildState& s, const Pieces& text) {
  s.files.WriteText(kBulletinChannel, CentringBlanks(text.size()));
  std::string_view pieces[] = {text.head, text.middle, text.tail};
  s.files.WriteTextLine(kBulletinChannel, pieces);
}

}  // namespace

void BuildRun(Run& run) {
  BuildState s(run);
  Session& step = s.session;

  step.Step(1);
  s.top.reserve(kTopTen + 1);
  for (int slot = 1; slot <= kSlots; ++slot) Place(s, ScanPlayerFile(s, slot));

  step.Step(2);
  // The run's own scratch file: every spelling an earlier run (or anyone)
  // left goes first, and the new one is of the run's own making, private
  // until it is complete (closed at step 8, or at the end of the run), when
  // it takes the access of the score file it will replace. A run that stops
  // leaves in it what was written, as the score file's failures say.
  if (s.files.Exists("score.new")) s.files.Delete("score.new");
  s.files.OpenNewFile("score.new", kNewScoreChannel, "score.fil");

  step.Step(3);
  WriteTopTen(s);
  s.top = {};  // read by nothing after the selection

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
  // Read by nothing after: the bulletin takes the names from score.fil.
  s.last_quest = s.quickest_quest = s.quest_end = {};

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
  WriteCentredLine(s, {HeaderText(date, time), {}, {}});
  WriteBulletinLine(s, " ");
  WriteBulletinLine(s, kHeading);
  WriteBulletinLine(s, kRule);
  s.files.OpenForReading("score.fil", kNewScoreChannel);

  step.Step(12);
  for (size_t i = 0; i < kTopTen; ++i) {
    Record e = ReadScoreRecord(s.files, kNewScoreChannel, 20);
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
