// A quest counts once. zwscore is killed at each point between the
// replacement of the score file and the deletion of the quest-end file; the
// next run, with the game's next quest-end file or without, must leave the
// files a run that was never killed leaves. In process, through the seam's
// double: on every platform.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "game_files.h"
#include "in_process.h"
#include "testing.h"

namespace zw {
namespace {

using e2e::Differences;
using e2e::kScoreRun;
using e2e::Lines;
using e2e::PlayerFile;
using e2e::RunIn;
using e2e::Snapshot;
using e2e::TakeSnapshot;
using testing::ScopedTempDir;
using testing::WriteFile;

// The run was killed.
struct Killed {};

// Where the kill comes.
enum class KillAt {
  kDeletion,     // at the deletion of the quest-end file taken in
  kAfterRename,  // just after score.new took the place of score.fil
  kBulletin,     // while score.txt is written
};

// The real system with a fixed clock, killing the run once at `at`: the
// call throws, and every later call fails without reaching the disk, as
// nothing of a killed process does.
class KillingOs : public testing::FakeOs {
 public:
  explicit KillingOs(std::optional<KillAt> at) : at_(at) {
    now = {2024, 3, 15, 21, 7, 45, 0};
  }
  int Remove(const Handle& d, const std::string& n) override {
    if (at_ == KillAt::kDeletion && n == "taken.fil") Kill();
    return FakeOs::Remove(d, n);
  }
  int Rename(const Handle& fd, const std::string& f, const Handle& td,
             const std::string& t, bool r) override {
    int rc = FakeOs::Rename(fd, f, td, t, r);
    if (rc == 0 && t == "score.fil") {
      renamed_ = true;
      if (at_ == KillAt::kAfterRename) Kill();
    }
    return rc;
  }
  long Write(const Handle& h, const char* b, size_t n) override {
    if (at_ == KillAt::kBulletin && renamed_) Kill();
    return FakeOs::Write(h, b, n);
  }

 protected:
  long Through(const SeamCall& call) override {
    if (killed_ && call.method() != "Close") return -EIO;
    return FakeOs::Through(call);
  }

 private:
  [[noreturn]] void Kill() {
    killed_ = true;
    throw Killed{};
  }
  std::optional<KillAt> at_;
  bool renamed_ = false;
  bool killed_ = false;
};

// A game whose quest was completed by a winner whose quoted name ends in a
// blank: taken in a second time, the quickest quest would come back
// without it (the unquoted field of score.fil drops it).
const std::string kQuest =
    Lines({"\"Cassia \"", "3", "9", "21", "x", "Y", "a", "b"});

void Game() {
  WriteFile("1.plr", PlayerFile("Aldric", 7, 15230, 41));
  WriteFile("3.plr", PlayerFile("Cassia", 9, 20410, 55));
  WriteFile("score.fil", e2e::FirstScoreFile());
  WriteFile("end.fil", kQuest);
}

// The game directory after nights of zwscore that no one killed: the
// quest, and then, when `next_quest`, the game's next quest-end file (the
// same winner, the same bytes) taken in too.
Snapshot CleanNights(bool next_quest) {
  ScopedTempDir dir;
  Game();
  KillingOs os(std::nullopt);
  EXPECT_EQ(RunIn(kScoreRun, os), kExitOk) << os.errors;
  if (next_quest) {
    WriteFile("end.fil", kQuest);
    KillingOs again(std::nullopt);
    EXPECT_EQ(RunIn(kScoreRun, again), kExitOk) << again.errors;
  }
  return TakeSnapshot();
}

TEST(QuestEnd, ARunKilledAfterTheScoreFileIsReplacedCountsTheQuestOnce) {
  const Snapshot once = CleanNights(false);
  const Snapshot twice = CleanNights(true);
  ASSERT_NE(once.at("score.fil"), twice.at("score.fil"));
  struct Case {
    const char* what;
    KillAt at;
  };
  for (const Case& c : std::vector<Case>{
           {"killed at the deletion", KillAt::kDeletion},
           {"killed just after the rename", KillAt::kAfterRename},
           {"killed while writing score.txt", KillAt::kBulletin},
       }) {
    for (bool next_quest : {false, true}) {
      std::string what = std::string(c.what) +
                         (next_quest ? ", a new end.fil after the cut" : "");
      ScopedTempDir dir;
      Game();
      KillingOs os(c.at);
      EXPECT_THROW(RunIn(kScoreRun, os), Killed) << what;
      EXPECT_FALSE(TakeSnapshot().count("end.fil")) << what;
      // The game writes its next quest-end file: the same winner, the same
      // bytes, a new quest.
      if (next_quest) WriteFile("end.fil", kQuest);
      KillingOs next(std::nullopt);
      EXPECT_EQ(RunIn(kScoreRun, next), kExitOk) << what << next.errors;
      // What a killed run leaves that the next one removes: its temporary
      // files.
      Snapshot after = TakeSnapshot();
      std::erase_if(after, [](const auto& file) {
        return file.first.starts_with(".zw-");
      });
      EXPECT_EQ(Differences(next_quest ? twice : once, after), "") << what;
    }
  }
}

}  // namespace
}  // namespace zw
