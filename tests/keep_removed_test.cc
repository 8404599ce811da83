// zwdaily --keep-removed and --restore: removed players' files kept aside
// instead of deleted, and put back; all or nothing, whatever cuts a run
// short, and never in the place of anything another user put there.
#include <gtest/gtest.h>
#include <unistd.h>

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

// The files of a folder and its folders, by their paths in it.
Snapshot Tree(const fs::path& root) {
  Snapshot s;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    s[e.path().lexically_relative(root).generic_string()] =
        e.is_regular_file() ? ReadFile(e.path()) : "special";
  }
  return s;
}

// The game directory without the files a night makes anew.
Snapshot Settled(Snapshot s) {
  s.erase("daily.fil");
  s.erase("user.bak");
  return s;
}

const std::string kBrynnRemoved = "Removed: Brynn" + B(15) +
                                  " last on:01-01-2020 # days: 1534 \r\n" +
                                  Record("Brynn", "01-01-2020") +
                                  "\r\n2_2.maz 4\r\n2_1.maz 4\r\n2.plr 113\r\n";

// A game with the limit 0: Aldric (slot 1: a player file) and Brynn (slot
// 2: maze files and a player file) are removed.
void SetUpTwoRemovals() {
  SetUpGame(GameBulletin());
  WriteFile("limit.fil", "0\r\n");
  fs::create_directory("kept");
}

TEST(KeepRemoved, APurgeIsTheSameAndARestoreOfEverySlotUndoesIt) {
  ScopedTempDir plain_dir;
  SetUpTwoRemovals();
  fs::remove("kept");
  const Snapshot before = GameFiles();
  Outcome plain = RunProgram("zwdaily");
  ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
  const Snapshot plain_after = GameFiles();

  ScopedTempDir dir;
  SetUpTwoRemovals();
  Outcome kept = RunProgram("zwdaily", {.args = {"--keep-removed", "kept"}});
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(kept.out, plain.out);
  EXPECT_EQ(kept.err, "");
  // The same roster and daily file; the files moved, byte for byte, beside
  // the removal line, the record and the list of the files.
  EXPECT_EQ(Differences(plain_after, GameFiles()), "");
  EXPECT_EQ(
      Tree("kept"),
      (Snapshot{
          {"2024-03-15", "special"},
          {"2024-03-15/1", "special"},
          {"2024-03-15/1/1.plr", before.at("1.plr")},
          {"2024-03-15/1/removed.fil",
           "Removed: Aldric" + B(14) + " last on:03-10-2024 # days: 5 \r\n" +
               Record("Aldric", "03-10-2024") + "\r\n1.plr 115\r\n"},
          {"2024-03-15/2", "special"},
          {"2024-03-15/2/2.plr", before.at("2.plr")},
          {"2024-03-15/2/2_1.maz", "maze"},
          {"2024-03-15/2/2_2.maz", "maze"},
          {"2024-03-15/2/removed.fil", kBrynnRemoved}}));

  // Put back the next day, each slot with its own command; a second time
  // it says so and changes nothing.
  for (const char* slot : {"2", "1"}) {
    for (bool again : {false, true}) {
      Outcome o = RunProgram("zwdaily", {.clock = "2024-03-16 08:00:00",
                                         .args = {"--restore", kNight + slot}});
      EXPECT_EQ(o.status, 0) << o.out << o.err;
      EXPECT_EQ(o.err, "");
      std::string who = std::string(slot) == "2"
                            ? "Brynn" + B(15) + " last on:01-01-2020"
                            : "Aldric" + B(14) + " last on:03-10-2024";
      EXPECT_EQ(o.out,
                again ? "Already restored: " + who + " to slot " + slot + "\n"
                      : "Restored: " + who + " to slot " + slot +
                            (std::string(slot) == "2"
                                 ? "\n  2_2.maz\n  2_1.maz\n  2.plr\n"
                                 : "\n  1.plr\n"));
    }
  }
  EXPECT_EQ(Differences(Settled(before), Settled(GameFiles())), "");
  EXPECT_EQ(ReadFile(kNight + "2/restored.fil"), kBrynnRemoved);
  EXPECT_FALSE(fs::exists(kNight + "2/removed.fil"));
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
                "  2_2.maz -> " + kNight + "2/2_2.maz\n  2_1.maz -> " + kNight +
                "2/2_1.maz\n  2.plr -> " + kNight +
                "2/2.plr\nDry run: 1 player and 3 files would be removed; "
                "nothing was changed\n");
  EXPECT_EQ(Differences(before, TakeSnapshot()), "");
  EXPECT_TRUE(fs::is_empty("kept"));
}

// The run and its dry run stop alike, before the first removal line.
TEST(KeepRemoved, AFolderItCannotUseStopsThePurgeBeforeAnythingIsRemoved) {
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string folder;
    std::string error;
  };
  std::vector<Case> cases = {
      {"no such folder", [] {}, "nowhere", "no such folder"},
      {"a file, not a folder", [] {}, "limit.fil", "not a folder"},
      {"tonight's folder is a file",
       [] { WriteFile(kNight.substr(0, kNight.size() - 1), ""); }, "kept",
       "kept/2024-03-15: not a folder"},
  };
  // (wine knows no owners.)
  if (!WindowsPrograms()) {
    cases.push_back(
        {"tonight's folder is another user's",
         [] {
           fs::create_directory(kNight);
           ASSERT_EQ(::chown(kNight.c_str(), kOtherUser, kOtherGroup), 0);
         },
         "kept",
         "kept/2024-03-15: tonight's folder belongs to another user; removed "
         "players' files are not put where another user can reach them"});
  }
  for (const Case& c : cases) {
    for (bool dry : {true, false}) {
      ScopedTempDir dir;
      SetUpGame(GameBulletin());
      fs::create_directory("kept");
      c.make();
      const Snapshot before = TakeSnapshot();
      std::vector<std::string> args = {"--keep-removed", c.folder};
      if (dry) args.insert(args.begin(), "--dry-run");
      Outcome o = RunProgram("zwdaily", {.args = args});
      std::string what = std::string(c.what) + (dry ? ", dry run" : "");
      EXPECT_EQ(o.status, 255) << what;
      EXPECT_NE(o.out.find("Path/File access error in line 10 "),
                std::string::npos)
          << what << o.out;
      EXPECT_EQ(o.out.find("Removed:"), std::string::npos) << what;
      std::string error = c.error.find(':') == std::string::npos
                              ? c.folder + ": " + c.error
                              : c.error;
      EXPECT_EQ(o.err, "zwdaily: " + error + "\n") << what;
      Snapshot after = TakeSnapshot();
      after.erase("user.bak");  // made in line 8, as in every run
      Snapshot want = before;
      want.erase("user.bak");
      EXPECT_EQ(Differences(want, after), "") << what;
    }
  }
}

// A folder on another mount (a file system of its own, or the same one
// reached through a bind mount) takes complete copies, named only once
// whole, with the original's time and mode; the restore copies them back.
TEST(KeepRemoved, AnotherMountTakesCopies) {
  if (WindowsPrograms()) {
    GTEST_SKIP() << "another drive under wine: windows_e2e_test.sh";
  }
  struct Case {
    const char* what;
    std::string folder;  // where the files end up, for the checks
    std::vector<std::string> wrapper;
  };
  std::string shm = "/dev/shm/zwkept." + std::to_string(::getpid());
  std::vector<Case> cases = {{"another file system", shm, {}}};
  std::string no_mounts = WhyNoMounts();
  bool can_mount = no_mounts.empty();
  if (can_mount) {
    cases.push_back({"a bind mount of the same one",
                     "store",
                     {"unshare", "-m", "--", "sh", "-c",
                      "mount --bind store kept && exec \"$@\"", "sh"}});
  }
  for (const Case& c : cases) {
    ScopedTempDir dir;
    SetUpTwoRemovals();
    fs::create_directory("store");
    fs::remove_all(shm);
    fs::create_directory(shm);
    fs::permissions("2.plr", fs::perms(0640));
    fs::last_write_time(
        "2.plr", fs::last_write_time("2.plr") - std::chrono::hours(24 * 400));
    const Snapshot before = GameFiles();
    const auto mtime = fs::last_write_time("2.plr");
    std::string given = c.wrapper.empty() ? shm : "kept";
    Outcome dry = RunProgram(
        "zwdaily",
        {.args = {"-n", "--keep-removed", given}, .wrapper = c.wrapper});
    // (qemu-user tells no mount ids: of a bind mount there, only the run
    // finds that it must copy.)
    if (c.wrapper.empty() || !std::getenv("ZW_CROSS_BIN")) {
      EXPECT_NE(dry.out.find("  2.plr -> " + given +
                             "/2024-03-15/2/2.plr (copied)\n"),
                std::string::npos)
          << c.what << dry.out;
    }
    Outcome o = RunProgram(
        "zwdaily", {.args = {"--keep-removed", given}, .wrapper = c.wrapper});
    EXPECT_EQ(o.status, 0) << c.what << o.out << o.err;
    EXPECT_EQ(o.err, "") << c.what;
    fs::path kept = fs::path(c.folder) / "2024-03-15/2";
    EXPECT_EQ(ReadFile(kept / "2.plr"), before.at("2.plr")) << c.what;
    EXPECT_EQ(ReadFile(kept / "2_1.maz"), "maze") << c.what;
    EXPECT_EQ(ReadFile(kept / "removed.fil"), kBrynnRemoved) << c.what;
    EXPECT_EQ(fs::status(kept / "2.plr").permissions(), fs::perms(0640))
        << c.what;
    EXPECT_EQ(fs::last_write_time(kept / "2.plr"), mtime) << c.what;
    for (const char* gone : {"2.plr", "2_1.maz", "2_2.maz", "1.plr"}) {
      EXPECT_FALSE(fs::exists(gone)) << c.what << " " << gone;
    }
    o = RunProgram("zwdaily", {.args = {"--restore", given + "/2024-03-15/2"},
                               .wrapper = c.wrapper});
    EXPECT_EQ(o.status, 0) << c.what << o.err;
    EXPECT_EQ(ReadFile("2.plr"), before.at("2.plr")) << c.what;
    EXPECT_EQ(fs::last_write_time("2.plr"), mtime) << c.what;
    EXPECT_FALSE(fs::exists(kept / "2.plr")) << c.what;
    fs::remove_all(shm);
  }
  if (!can_mount) GTEST_SKIP() << "a bind mount: " << no_mounts;
}

// A run killed at any of its moves, then run again: the rest goes into the
// same folder, and a restore gives back every file.
TEST(KeepRemoved, APurgeKilledBetweenMovesGoesOnInItsFolder) {
  if (WindowsPrograms() || !HaveStrace()) {
    GTEST_SKIP() << "a kill at a chosen call needs strace (Linux programs); "
                    "under wine, Ctrl-C: windows_e2e_test.sh";
  }
  ScopedTempDir plain_dir;
  SetUpTwoRemovals();
  const Snapshot before = Settled(GameFiles());
  for (const char* call : {"linkat", "unlinkat", "fsync"}) {
    for (int nth = 1; nth <= 6; ++nth) {
      ScopedTempDir dir;
      SetUpTwoRemovals();
      std::string what = std::string(call) + " #" + std::to_string(nth);
      Outcome cut = RunProgram(
          "zwdaily",
          {.args = {"--keep-removed", "kept"},
           .wrapper = {"strace", "-qq", "-o", "/dev/null", "-e",
                       "inject=" + std::string(call) +
                           ":signal=KILL:when=" + std::to_string(nth)}});
      Outcome again =
          RunProgram("zwdaily", {.args = {"--keep-removed", "kept"}});
      EXPECT_EQ(again.status, 0) << what << again.err;
      std::vector<std::string> folders;
      for (const auto& e : fs::directory_iterator(kNight)) {
        folders.push_back(e.path().filename().string());
      }
      std::sort(folders.begin(), folders.end());
      EXPECT_EQ(folders, (std::vector<std::string>{"1", "2"}))
          << what << " (" << cut.status << ")";
      for (const char* slot : {"1", "2"}) {
        Outcome o =
            RunProgram("zwdaily", {.args = {"--restore", kNight + slot}});
        EXPECT_EQ(o.status, 0) << what << o.err;
      }
      EXPECT_EQ(Differences(before, Settled(GameFiles())), "") << what;
    }
  }
}

// A restore killed at any of its moves is completed by the same command.
TEST(KeepRemoved, ARestoreKilledIsCompletedByTheSameCommand) {
  if (WindowsPrograms() || !HaveStrace()) {
    GTEST_SKIP() << "a kill at a chosen call needs strace (Linux programs)";
  }
  ScopedTempDir plain_dir;
  SetUpTwoRemovals();
  const Snapshot before = Settled(GameFiles());
  for (const char* call : {"linkat", "unlinkat", "pwrite64", "renameat2"}) {
    for (int nth = 1; nth <= 3; ++nth) {
      ScopedTempDir dir;
      SetUpTwoRemovals();
      ASSERT_EQ(
          RunProgram("zwdaily", {.args = {"--keep-removed", "kept"}}).status,
          0);
      std::string what = std::string(call) + " #" + std::to_string(nth);
      RunProgram("zwdaily",
                 {.args = {"--restore", kNight + "2"},
                  .wrapper = {"strace", "-qq", "-o", "/dev/null", "-e",
                              "inject=" + std::string(call) +
                                  ":signal=KILL:when=" + std::to_string(nth)}});
      Outcome o = RunProgram("zwdaily", {.args = {"--restore", kNight + "2"}});
      EXPECT_EQ(o.status, 0) << what << o.out << o.err;
      Outcome again =
          RunProgram("zwdaily", {.args = {"--restore", kNight + "2"}});
      EXPECT_EQ(again.out.substr(0, 18), "Already restored: ") << what;
      EXPECT_EQ(ReadFile("2.plr"), before.at("2.plr")) << what;
      EXPECT_EQ(ReadFile("2_1.maz"), "maze") << what;
      EXPECT_EQ(ReadFile("user.maz").substr(30, 30),
                Record("Brynn", "01-01-2020"))
          << what;
    }
  }
}

TEST(KeepRemoved, APlayerFileIsRestoredUnderTheSpellingItWasKept) {
  ScopedTempDir dir;
  SetUpGame(GameBulletin());
  fs::create_directory("kept");
  fs::rename("2.plr", "2.PLR");
  const Snapshot before = Settled(GameFiles());
  ASSERT_EQ(RunProgram("zwdaily", {.args = {"--keep-removed", "kept"}}).status,
            0);
  EXPECT_TRUE(fs::exists(kNight + "2/2.PLR"));
  Outcome o = RunProgram("zwdaily", {.args = {"--restore", kNight + "2"}});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Differences(before, Settled(GameFiles())), "");
}

// A roster that ends before the slot gains vacant records, dated today, up
// to the restored one: no record of zero bytes is left.
TEST(KeepRemoved, AShortRosterGainsVacantRecordsUpToTheRestoredOne) {
  ScopedTempDir dir;
  SetUpGame(GameBulletin());
  fs::create_directory("kept");
  std::string roster =
      Record("Aldric", "03-10-2024") + Record("None", "01-01-2024") +
      Record("None", "01-01-2024") + Record("Dorn", "01-01-2020");
  WriteFile("user.maz", roster);
  WriteFile("4.plr", "Dorn's");
  ASSERT_EQ(RunProgram("zwdaily", {.args = {"--keep-removed", "kept"}}).status,
            0);
  WriteFile("user.maz", Record("Aldric", "03-10-2024"));
  Outcome o = RunProgram("zwdaily", {.args = {"--restore", kNight + "4"}});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadFile("user.maz"),
            Record("Aldric", "03-10-2024") + Record("None", "03-15-2024") +
                Record("None", "03-15-2024") + Record("Dorn", "01-01-2020"));
  EXPECT_EQ(ReadFile("4.plr"), "Dorn's");
}

TEST(KeepRemoved, ARestoreRefusesAndChangesNothing) {
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string folder;
    std::string error;
    bool owners = false;  // needs owners (not under wine)
  };
  const std::string kInTheWay =
      ": in the way of slot 2's files in the game directory; nothing was "
      "restored\n";
  std::vector<Case> cases = {
      {"a player in the slot again",
       [] {
         std::string roster = ReadFile("user.maz");
         roster.replace(30, 30, Record("\x1b]2;Newcomer", "03-15-2024"));
         WriteFile("user.maz", roster);
       },
       kNight + "2",
       "zwdaily: user.maz: slot 2 is not vacant: ?]2;Newcomer" + B(8) +
           " holds it\n"},
      {"no roster", [] { fs::remove("user.maz"); }, kNight + "2",
       "zwdaily: user.maz: no roster in the game directory; nothing was "
       "restored\n"},
      {"a file of the slot in the game directory",
       [] { WriteFile("2_7.maz", "new maze"); }, kNight + "2",
       "zwdaily: 2_7.maz" + kInTheWay},
      {"a directory at the name of a kept file",
       [] { fs::create_directory("2_1.maz"); }, kNight + "2",
       "zwdaily: 2_1.maz" + kInTheWay},
      {"another spelling of a kept file",
       [] { WriteFile("2.PLR", "the game's"); }, kNight + "2",
       "zwdaily: 2.PLR" + kInTheWay},
      {"no such folder", [] {}, kNight + "9",
       "zwdaily: " + kNight + "9: no such folder\n"},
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
      {"part of the removal in another folder",
       [] {
         fs::create_directories("kept/2024-03-16/2");
         fs::copy(kNight + "2/removed.fil", "kept/2024-03-16/2/removed.fil");
         fs::rename(kNight + "2/2_2.maz", "kept/2024-03-16/2/2_2.maz");
       },
       kNight + "2",
       "zwdaily: " + kNight +
           "2: files of this removal are in kept/2024-03-16/2 too; move them "
           "into this folder, then restore it\n"},
      {"a slot folder of another user",
       [] { ASSERT_EQ(::chown((kNight + "2").c_str(), kOtherUser, 0), 0); },
       kNight + "2",
       "zwdaily: " + kNight +
           "2: it belongs to daemon, this run is root; only what the user of "
           "the run or root kept is restored\n",
       true},
      {"a removal file of another user",
       [] {
         ASSERT_EQ(::chown((kNight + "2/removed.fil").c_str(), kOtherUser, 0),
                   0);
       },
       kNight + "2",
       "zwdaily: " + kNight +
           "2/removed.fil: it belongs to daemon, this run is root; only what "
           "the user of the run or root kept is restored\n",
       true},
  };
  for (const Case& c : cases) {
    if (c.owners && WindowsPrograms()) continue;
    ScopedTempDir dir;
    SetUpGame(GameBulletin());
    fs::create_directory("kept");
    ASSERT_EQ(
        RunProgram("zwdaily", {.args = {"--keep-removed", "kept"}}).status, 0);
    c.change();
    const Snapshot game = GameFiles();
    const Snapshot kept = Tree("kept");
    Outcome o = RunProgram("zwdaily", {.args = {"--restore", c.folder}});
    EXPECT_EQ(o.status, 255) << c.what;
    EXPECT_EQ(o.err, c.error) << c.what;
    EXPECT_EQ(Differences(game, GameFiles()), "") << c.what;
    EXPECT_EQ(Differences(kept, Tree("kept")), "") << c.what;
  }
}

}  // namespace
}  // namespace zw::e2e
