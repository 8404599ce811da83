// A restore racing the game: what the game writes while --restore runs is
// never written over, and the slot stays as the game left it. The game is
// played by the seam's double, at the moment a restore gives the first of
// the slot's files its name back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "game_files.h"
#include "in_process.h"
#include "platform_words.h"
#include "testing.h"

namespace zw {
namespace {

namespace fs = std::filesystem;
using e2e::Record;
using e2e::RunIn;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::WriteFile;

// The real system on 2024-03-15, whose game does `play` at the first link
// into the game directory (a kept file given its first name back there).
class RacingGameOs : public testing::FakeOs {
 public:
  RacingGameOs() { now = {2024, 3, 15, 21, 7, 45, 0}; }
  int LinkOpened(const Handle& file, const Handle& to,
                 const std::string& t) override {
    Play(to);
    return FakeOs::LinkOpened(file, to, t);
  }
  int Link(const Handle& from, const std::string& f, const Handle& to,
           const std::string& t) override {
    Play(to);
    return FakeOs::Link(from, f, to, t);
  }
  std::function<void()> play;

 private:
  void Play(const Handle& to) {
    if (to.IsCurrentDirectory() && play) {
      auto game = std::move(play);
      play = nullptr;
      game();
    }
  }
};

const e2e::InProcess& kKeep = e2e::kDailyKeepingRun;
const e2e::InProcess& kRestore = e2e::kRestoreRun;

// The folder of kRestore as standard error shows it: with the platform's
// separator.
std::string ShownFolder() {
  std::string folder = "../kept/2024-03-14/2";
  std::replace(folder.begin(), folder.end(), '/',
               ThisPlatformWords().separator);
  return folder;
}

// Brynn (slot 2) kept by the night before.
void KeepBrynn() {
  e2e::EnterGameBesideKept();
  e2e::SetUpGame("old bulletin\r\n");
  RacingGameOs os;
  os.now.day = 14;
  ASSERT_EQ(RunIn(kKeep, os), kExitOk) << os.errors;
}

TEST(RestoreRace, AFileTheGameWritesMeanwhileIsNeverWrittenOver) {
  ScopedTempDir dir;
  KeepBrynn();
  const std::string roster = ReadFile("user.maz");
  RacingGameOs os;
  os.play = [] { WriteFile("2.plr", "the game's own"); };
  EXPECT_EQ(RunIn(kRestore, os), kExitFailure);
  EXPECT_EQ(os.errors,
            "zwdaily: 2.plr: the game wrote it while the restore ran; the "
            "slot's files are back in " +
                ShownFolder() + " and the slot stays vacant\n");
  EXPECT_EQ(ReadFile("2.plr"), "the game's own");
  EXPECT_FALSE(fs::exists("2_1.maz") || fs::exists("2_2.maz"));
  EXPECT_TRUE(fs::exists("../kept/2024-03-14/2/2.plr"));
  EXPECT_TRUE(fs::exists("../kept/2024-03-14/2/2_1.maz"));
  EXPECT_TRUE(fs::exists("../kept/2024-03-14/2/removed.fil"));
  EXPECT_EQ(ReadFile("user.maz"), roster);
}

TEST(RestoreRace, ASlotTheGameGivesAwayMeanwhileIsNeverWrittenOver) {
  ScopedTempDir dir;
  KeepBrynn();
  RacingGameOs os;
  std::string newcomer = Record("Newcomer", "03-15-2024");
  os.play = [&] {
    std::string roster = ReadFile("user.maz");
    roster.replace(30, 30, newcomer);
    WriteFile("user.maz", roster);
  };
  EXPECT_EQ(RunIn(kRestore, os), kExitFailure);
  EXPECT_EQ(os.errors,
            "zwdaily: user.maz: slot 2 was taken by Newcomer" +
                std::string(12, ' ') +
                " while the restore ran; the slot's files are back in " +
                ShownFolder() + "\n");
  EXPECT_EQ(ReadFile("user.maz").substr(30, 30), newcomer);
  for (const char* name : {"2.plr", "2_1.maz", "2_2.maz"}) {
    EXPECT_FALSE(fs::exists(name)) << name;
    EXPECT_TRUE(fs::exists(std::string("../kept/2024-03-14/2/") + name))
        << name;
  }
}

}  // namespace
}  // namespace zw
