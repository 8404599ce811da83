#include "score_run.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "bulletin.h"
#include "clock_console.h"
#include "quest_count.h"
#include "text_fields.h"

namespace zw::score {

const Program kProgram = {
    "zwscore",
    "Builds the top-ten score bulletin score.txt of the game {directory}.",
    "Run it in the game {directory} after play. It reads the player files\n"
    "1.plr to 50.plr, score.fil and end.fil, writes the new score.fil and the\n"
    "bulletin score.txt, and deletes end.fil. Without end.fil it only writes\n"
    "score.new. A quest counts once: a run cut short leaves end.fil as\n"
    "taken.fil, beside counted.fil, and the next run completes its work.\n",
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
  // The quest-end file the run takes in (end.fil, or taken.fil after a run
  // cut short); empty when there is none.
  std::string_view quest_file;
  // The quest records of score.fil as they stand, when it counts the quest
  // of taken.fil already; and the file it is, in counted.fil.
  std::optional<std::string> records_as_they_stand;
  std::optional<CountingFile> counting;
  // The bytes of score.new as written, and where its quest records start.
  ScoreDigest written;
  uint64_t records_at = 0;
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

// A line of score.new, counted in its digest.
void WriteScoreLine(BuildState& s, std::string_view line) {
  s.files.WriteTextLine(kNewScoreChannel, line);
  s.written.Add(line);
  s.written.Add(kCrLf);
}

void WriteEntry(BuildState& s, std::string_view name, float a, float b,
                float c) {
  WriteScoreLine(s, name);
  WriteScoreLine(s, NumberItem(a));
  WriteScoreLine(s, NumberItem(b));
  WriteScoreLine(s, NumberItem(c));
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

// Step 4: the two quest records after the old top ten's 40 fields, of
// score.fil open since before step 2.
void ReadOldRecords(BuildState& s) {
  for (size_t i = 0; i < 4 * kTopTen; ++i)
    s.files.SkipTextField(kOldScoreChannel);
  s.last_quest = ReadScoreRecord(s.files, kOldScoreChannel);
  s.quickest_quest = ReadScoreRecord(s.files, kOldScoreChannel);
  s.files.Close(kOldScoreChannel);
}

// Step 5: whether score.fil counts the quest of taken.fil, which a run cut
// short left: counted.fil names it. Its quest records then stand as they
// are, byte for byte.
bool CountedInScoreFile(BuildState& s) {
  if (!s.files.OpenForReadingIfExists(kCountedFile, kOldScoreChannel)) {
    return false;
  }
  std::vector<CountingFile> counting =
      ParseCounted(s.files.ReadRest(kOldScoreChannel));
  s.files.Close(kOldScoreChannel);
  if (counting.empty()) return false;
  s.files.OpenForReading("score.fil", kOldScoreChannel);
  std::string bytes = s.files.ReadRest(kOldScoreChannel);
  s.files.Close(kOldScoreChannel);
  s.counting = CountingFileOf(counting, bytes);
  if (!s.counting) return false;
  // Within the file: CountingFileOf looked.
  s.records_as_they_stand =
      bytes.substr(static_cast<size_t>(s.counting->records_at));
  return true;
}

// Step 5: the quest to take in, or none. A quest-end file taken in by a run
// cut short comes first; once score.fil counts it, the game's next quest
// (a new end.fil) is taken in, and it goes.
std::string_view QuestToTakeIn(BuildState& s) {
  if (s.files.Exists(kTakenFile)) {
    if (!CountedInScoreFile(s)) return kTakenFile;
    if (!s.files.Exists(kQuestEndFile)) return kTakenFile;
    s.files.Delete(kTakenFile);
    s.files.FlushDirectory();
    s.records_as_they_stand.reset();
    s.counting.reset();
  } else if (s.files.Exists(kCountedFile)) {
    // Left by a run cut short once taken.fil had gone: it names nothing.
    s.files.Delete(kCountedFile);
  }
  return s.files.Exists(kQuestEndFile) ? kQuestEndFile : std::string_view();
}

// Step 6: the eight fields of the quest-end file.
void ReadQuestEnd(BuildState& s) {
  s.files.OpenForReading(s.quest_file, kQuestEndChannel);
  s.quest_end = ReadScoreRecord(s.files, kQuestEndChannel);
  s.files.SkipTextField(kQuestEndChannel);
  // Only whether it is "Y" counts.
  s.completion_flag = s.files.ReadTextField(kQuestEndChannel, 2);
  s.files.SkipTextField(kQuestEndChannel);
  s.files.SkipTextField(kQuestEndChannel);
  s.files.Close(kQuestEndChannel);
}

// Step 9: before score.fil is replaced, counted.fil names the files that
// will count the quest (the new one, and score.fil when it counts it
// already), and end.fil takes the name taken.fil. Whatever would refuse the
// replacement refuses it first, so that a run bound to fail leaves the
// quest where it was.
void TakeQuestOut(BuildState& s) {
  s.files.CheckChange("score.fil", Files::Change::kReplace);
  if (s.quest_file == kQuestEndFile) {
    s.files.CheckChange(kQuestEndFile, Files::Change::kDelete);
  }
  std::vector<CountingFile> counting;
  if (s.counting) counting.push_back(*s.counting);
  counting.push_back({s.written.hash(), s.records_at});
  s.files.OpenReplacement(kCountedFile, kOldScoreChannel,
                          /*private_file=*/true);
  s.files.WriteText(kOldScoreChannel, CountedText(counting));
  s.files.CommitReplacement(kOldScoreChannel);
  if (s.quest_file == kQuestEndFile) s.files.Rename(kQuestEndFile, kTakenFile);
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

  // Step 4's score file is opened before anything is made: a run without
  // it (in the wrong directory, say) leaves no score.new behind. Its
  // failures are those of step 4.
  step.Step(4);
  s.files.OpenForReading("score.fil", kOldScoreChannel);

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
  s.records_at = s.written.size();

  step.Step(4);
  ReadOldRecords(s);

  step.Step(5);
  s.quest_file = QuestToTakeIn(s);
  if (s.quest_file.empty()) return;  // step 17 closes score.new

  // The quest records are chosen by reference: a name may be very long.
  if (s.records_as_they_stand) {
    step.Step(7);
    s.files.WriteText(kNewScoreChannel, *s.records_as_they_stand);
    s.written.Add(*s.records_as_they_stand);
    s.records_as_they_stand.reset();
    step.Step(8);
  } else {
    step.Step(6);
    ReadQuestEnd(s);
    bool completed = s.completion_flag == "Y";

    step.Step(7);
    const Record& last_quest = completed ? s.quest_end : s.last_quest;
    WriteScoreRecord(s, last_quest);

    step.Step(8);
    bool quicker = completed && s.quickest_quest.days > s.quest_end.days;
    WriteScoreRecord(s, quicker ? s.quest_end : s.quickest_quest);
  }
  s.files.Close(kNewScoreChannel);
  // Read by nothing after: the bulletin takes the names from score.fil.
  s.last_quest = s.quickest_quest = s.quest_end = {};

  step.Step(9);
  TakeQuestOut(s);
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
  // taken.fil for the next run.
  s.files.Close(kNewScoreChannel);

  // counted.fil goes only once taken.fil is gone for good: taken.fil never
  // stands without it.
  step.Step(16);
  s.files.Delete(kTakenFile);
  s.files.FlushDirectory();
  s.files.Delete(kCountedFile);
  s.files.FlushDirectory();

  step.Step(17);
}

}  // namespace zw::score
