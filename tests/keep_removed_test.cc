// zwdaily --keep-removed and --restore: removed players' files kept aside
// instead of deleted, and put back.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness.h"

namespace zw::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::WriteFile;

const std::string kNight = "kept/2024-03-15/";

// The game directory alone: the keeping folder inside it left out.
Snapshot GameFiles() {
  Snapshot s = TakeSnapshot();
  s.erase("kept");
  return s;
}

// A purge with the limit 0 removes Aldric (slot 1: a player file) and
// Brynn (slot 2: maze files and a player file).
TEST(KeepRemoved, APurgeIsTheSameAndARestoreOfEverySlotUndoesIt) {
  ScopedTempDir plain_dir;
  SetUpGame(GameBulletin());
  WriteFile("limit.fil", "0\r\n");
  const Snapshot before = GameFiles();
  Outcome plain = RunProgram("zwdaily");
  ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
  const Snapshot plain_after = GameFiles();

  ScopedTempDir dir;
  for (const auto& [name, bytes] : before) WriteFile(name, bytes);
  fs::create_directory("kept");
  Outcome kept = RunProgram("zwdaily", {.args = {"--keep-removed", "kept"}});
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(kept.out, plain.out);
  EXPECT_EQ(kept.err, "");
  // The same roster and daily file; the files moved, byte for byte.
  EXPECT_EQ(Differences(plain_after, GameFiles()), "");
  const std::vector<std::pair<std::string, std::string>> moved = {
      {"1/", "1.plr"}, {"2/", "2_1.maz"}, {"2/", "2_2.maz"}, {"2/", "2.plr"}};
  for (const auto& [slot, name] : moved) {
    EXPECT_EQ(ReadFile(kNight + slot + name), before.at(name)) << name;
  }
  EXPECT_EQ(ReadFile(kNight + "1/removed.fil"),
            "Removed: Aldric" + B(14) + " last on:03-10-2024 # days: 5 \r\n" +
                Record("Aldric", "03-10-2024") + "\r\n");
  EXPECT_EQ(ReadFile(kNight + "2/removed.fil"),
            "Removed: Brynn" + B(15) + " last on:01-01-2020 # days: 1534 \r\n" +
                Record("Brynn", "01-01-2020") + "\r\n");

  // Put back the next day, each slot with its own command.
  for (const char* slot : {"2", "1"}) {
    Outcome o = RunProgram("zwdaily", {.clock = "2024-03-16 08:00:00",
                                       .args = {"--restore", kNight + slot}});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(o.err, "");
  }
  Snapshot after = GameFiles();
  Snapshot want = before;
  for (Snapshot* s : {&after, &want}) {
    s->erase("daily.fil");
    s->erase("user.bak");
  }
  EXPECT_EQ(Differences(want, after), "");
}

TEST(KeepRemoved, ADryRunNamesWhereEachFileWouldGo) {
  ScopedTempDir dir;
  SetUpGame(GameBulletin());
  fs::create_directory("kept");
  const Snapshot before = TakeSnapshot();
  Outcome o = RunProgram("zwdaily", {.args = {"-n", "--keep-removed", "kept"}});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "Removed: Brynn" + B(15) + " last on:01-01-2020 # days: 1534 \n" +
                "  2_1.maz -> " + kNight + "2/2_1.maz\n  2_2.maz -> " + kNight +
                "2/2_2.maz\n  2.plr -> " + kNight +
                "2/2.plr\nDry run: 1 player and 3 files would be removed; "
                "nothing was changed\n");
  EXPECT_EQ(Differences(before, TakeSnapshot()), "");
  EXPECT_TRUE(fs::is_empty("kept"));
}

TEST(KeepRemoved, AFolderItCannotUseStopsThePurgeBeforeAnythingIsRemoved) {
  struct Case {
    const char* what;
    std::vector<std::string> wrapper;
    std::string error;
  };
  const std::string on_tmpfs = "mount -t tmpfs tmpfs kept && exec \"$@\"";
  std::vector<Case> cases = {
      {"no such folder", {}, "zwdaily: nowhere: no such folder\n"},
      {"a file, not a folder", {}, "zwdaily: limit.fil: not a folder\n"},
  };
  // (The Windows programs run under wine, which no mount reaches.)
  bool can_mount =
      !WindowsPrograms() && std::system("unshare -m true 2>/dev/null") == 0;
  if (can_mount) {
    cases.push_back({"another file system",
                     {"unshare", "-m", "--", "sh", "-c", on_tmpfs, "sh"},
                     "zwdaily: kept: on another file system than the game "
                     "directory: removed players' files are moved there, so "
                     "it must be on the same one\n"});
  }
  for (const Case& c : cases) {
    ScopedTempDir dir;
    SetUpGame(GameBulletin());
    fs::create_directory("kept");
    const Snapshot before = TakeSnapshot();
    std::string folder = c.error.substr(9, c.error.find(':', 9) - 9);
    Outcome o = RunProgram(
        "zwdaily", {.args = {"--keep-removed", folder}, .wrapper = c.wrapper});
    EXPECT_EQ(o.status, 255) << c.what;
    EXPECT_NE(o.out.find("Path/File access error in line 10 "),
              std::string::npos)
        << c.what << o.out;
    EXPECT_EQ(o.out.find("Removed:"), std::string::npos) << c.what;
    EXPECT_EQ(o.err, c.error) << c.what;
    Snapshot after = TakeSnapshot();
    after.erase("user.bak");  // made in line 8, as in every run
    Snapshot want = before;
    want.erase("user.bak");
    EXPECT_EQ(Differences(want, after), "") << c.what;
  }
  if (!can_mount) {
    GTEST_SKIP() << "another file system: unshare -m is not allowed here (it "
                    "needs root, and reaches no program under wine)";
  }
}

TEST(KeepRemoved, ARestoreRefusesAndChangesNothing) {
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string folder;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a player in the slot again",
       [] {
         std::string roster = ReadFile("user.maz");
         roster.replace(30, 30, Record("Newcomer", "03-15-2024"));
         WriteFile("user.maz", roster);
       },
       kNight + "2",
       "zwdaily: user.maz: slot 2 is not vacant: Newcomer" + B(12) +
           " holds it\n"},
      {"no roster", [] { fs::remove("user.maz"); }, kNight + "2",
       "zwdaily: user.maz: no roster in the game directory; nothing was "
       "restored\n"},
      {"a file of the slot in the game directory",
       [] { WriteFile("2_7.maz", "new maze"); }, kNight + "2",
       "zwdaily: 2_7.maz: a file of slot 2 is in the game directory; nothing "
       "was restored\n"},
      {"a night folder", [] {}, "kept/2024-03-15",
       "zwdaily: kept/2024-03-15: not a folder that zwdaily --keep-removed "
       "made (DIR/yyyy-mm-dd/slot)\n"},
      {"a folder of no slot", [] { fs::create_directory(kNight + "51"); },
       kNight + "51",
       "zwdaily: " + kNight +
           "51: not a folder that zwdaily --keep-removed made "
           "(DIR/yyyy-mm-dd/slot)\n"},
      {"a removal file changed by hand",
       [] { WriteFile(kNight + "2/removed.fil", "Brynn\r\n"); }, kNight + "2",
       "zwdaily: " + kNight +
           "2: removed.fil is not as --keep-removed writes it\n"},
      {"a file of another slot in the folder",
       [] { WriteFile(kNight + "2/3.plr", "x"); }, kNight + "2",
       "zwdaily: " + kNight + "2: holds 3.plr, which is no file of slot 2\n"},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    SetUpGame(GameBulletin());
    fs::create_directory("kept");
    ASSERT_EQ(
        RunProgram("zwdaily", {.args = {"--keep-removed", "kept"}}).status, 0);
    c.change();
    const Snapshot game = GameFiles();
    const std::string folder_files = ReadFile(kNight + "2/removed.fil");
    Outcome o = RunProgram("zwdaily", {.args = {"--restore", c.folder}});
    EXPECT_EQ(o.status, 255) << c.what;
    EXPECT_EQ(o.err, c.error) << c.what;
    EXPECT_EQ(Differences(game, GameFiles()), "") << c.what;
    EXPECT_EQ(ReadFile(kNight + "2/removed.fil"), folder_files) << c.what;
    EXPECT_TRUE(fs::exists(kNight + "2/2.plr")) << c.what;
  }
}

}  // namespace
}  // namespace zw::e2e
