// zwdaily --keep-removed and --restore: removed players' files kept aside
// instead of deleted, and put back; all or nothing, whatever cuts a run
// short, never in the place of anything another user put there, and
// nothing the run makes is another user's to turn against the operator.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "harness.h"

namespace zw::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::WriteFile;

// The folder that keeps removed players, beside the game directory.
const std::string kKept = "../kept";
// Tonight's folder under kKept, dated by the harness's default frozen clock (2024-03-15); the
// trailing slash lets a slot be appended directly, so kNight + "2" is "../kept/2024-03-15/2".
const std::string kNight = kKept + "/2024-03-15/";

// The game directory: "game" in the test's folder, beside "kept", which
// keeps removed players. (A folder inside the game directory is refused.)
void EnterGameBesideKept() {
  // Both folders are made in the test's temporary folder before moving into "game", so that
  // "../kept" seen from the game directory is the sibling folder "kept".
  fs::create_directory("game");
  fs::create_directory("kept");
  fs::current_path("game");
}

// The files of a folder and its folders, by their paths in it.
Snapshot Tree(const fs::path& root) {
  Snapshot s;
  // Each entry is keyed by its path relative to `root`, with "/" between names. Any entry that is
  // not a regular file, such as a night or slot folder, is recorded as "special", so only its
  // presence is compared.
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    s[e.path().lexically_relative(root).generic_string()] =
        e.is_regular_file() ? ReadFile(e.path()) : "special";
  }
  return s;
}

// The game directory without the files a night makes anew.
Snapshot Settled(Snapshot s) {
  // A night rewrites these two files, so runs on different days, or a night and its restore,
  // differ in them even when nothing else changed.
  s.erase("daily.fil");
  s.erase("user.bak");
  return s;
}

// The journal line of the game file `name` as it stands now (Linux).
std::string JournalLine(const std::string& name) {
  // AT_SYMLINK_NOFOLLOW describes a link itself rather than its target. The line must be called
  // while the file is still in the game directory, since zwdaily moves it.
  struct statx st;
  EXPECT_EQ(::statx(AT_FDCWD, name.c_str(), AT_SYMLINK_NOFOLLOW,
                    STATX_BASIC_STATS | STATX_BTIME, &st),
            0)
      << name;
  // The birth time in nanoseconds, or 0 when the file system does not report one (STATX_BTIME
  // missing from stx_mask).
  long long born =
      (st.stx_mask & STATX_BTIME) == 0
          ? 0
          : st.stx_btime.tv_sec * 1000000000LL + st.stx_btime.tv_nsec;
  // The fields, in order: name, size, device:inode:birth, uid:gid, the permission bits in octal,
  // mtime with nanoseconds, and "link" or "file", ending in CRLF. This must match zwdaily's
  // journal line byte for byte.
  char line[256];
  std::snprintf(
      line, sizeof line, "%s %llu %llu:%llu:%lld %u:%u %04o %lld.%09u %s\r\n",
      name.c_str(), static_cast<unsigned long long>(st.stx_size),
      static_cast<unsigned long long>(
          makedev(st.stx_dev_major, st.stx_dev_minor)),
      static_cast<unsigned long long>(st.stx_ino), born, st.stx_uid, st.stx_gid,
      st.stx_mode & 07777, static_cast<long long>(st.stx_mtime.tv_sec),
      st.stx_mtime.tv_nsec, S_ISLNK(st.stx_mode) ? "link" : "file");
  return line;
}

// What a journal says of its files, "name size" a line, and whether it is
// complete: what the Windows programs' journals are compared by.
std::string Listed(const std::string& journal) {
  std::string listed;
  // Skips the journal's first two lines, the "Removed:" line and the roster record, by starting
  // after the second CRLF.
  size_t at = journal.find("\r\n", journal.find("\r\n") + 2) + 2;
  while (at < journal.size()) {
    size_t end = journal.find("\r\n", at);
    std::string line = journal.substr(at, end - at);
    // Keeps everything up to the second space, so "1.plr 115 ..." becomes "1.plr 115". "complete"
    // has no space: both finds give npos, and substr(0, npos) keeps the whole line.
    size_t size_end = line.find(' ', line.find(' ') + 1);
    listed += line.substr(0, size_end) + "\n";
    at = end + 2;
  }
  return listed;
}

// "the game directory" as the programs under test say it.
std::string GameDirectory() {
  // Under wine the programs say "folder", so the expected messages are built with the same word.
  return WindowsPrograms() ? "game folder" : "game directory";
}

// The head of slot 2's journal: the removal line with the name padded to 20 columns ("Brynn" plus
// 15 blanks), then Brynn's 30-byte roster record, each ending in CRLF.
const std::string kBrynnHead = "Removed: Brynn" + B(15) +
                               " last on:01-01-2020 # days: 1534 \r\n" +
                               Record("Brynn", "01-01-2020") + "\r\n";

// A game with the limit 0: Aldric (slot 1: a player file) and Brynn (slot
// 2: maze files and a player file) are removed.
void SetUpTwoRemovals() {
  // Entering the game directory first makes SetUpGame and the limit file land in "game" and not
  // beside "kept".
  EnterGameBesideKept();
  SetUpGame(GameBulletin());
  WriteFile("limit.fil", "0\r\n");
}

// With no argument it keeps into kKept, the folder beside the game.
Outcome Keep(const std::string& dir = kKept) {
  return RunProgram("zwdaily", {.args = {"--keep-removed", dir}});
}
// The default clock is the morning after the night of kNight, so a restore runs on a later day
// than the purge it undoes.
Outcome RestoreOf(const std::string& folder,
                  const std::string& clock = "2024-03-16 08:00:00") {
  return RunProgram("zwdaily", {.clock = clock, .args = {"--restore", folder}});
}

// The same game is purged twice, once plainly and once with --keep-removed. Everything outside the
// kept folder must come out the same, and a restore of each slot must give back the start.
TEST(KeepRemoved, APurgeIsTheSameAndARestoreOfEverySlotUndoesIt) {
  // First directory: a purge without keeping, which serves as the reference for the output and for
  // the game directory afterwards.
  ScopedTempDir plain_dir;
  SetUpTwoRemovals();
  const Snapshot before = TakeSnapshot();
  Outcome plain = RunProgram("zwdaily");
  ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
  // Taken after the plain purge, so it shows the roster and daily file a night should leave.
  const Snapshot plain_after = TakeSnapshot();

  // A second game, set up the same way, for the keeping run.
  ScopedTempDir dir;
  SetUpTwoRemovals();
  std::string journal1, journal2;
  // JournalLine reads Linux metadata. The Windows programs' journals are checked only through
  // Listed.
  if (!WindowsPrograms()) {
    journal1 = JournalLine("1.plr");
    // In the order the run moves slot 2's files: the mazes from the highest number down, then the
    // player file.
    journal2 =
        JournalLine("2_2.maz") + JournalLine("2_1.maz") + JournalLine("2.plr");
  }
  Outcome kept = Keep();
  EXPECT_EQ(kept.status, 0) << kept.err;
  // Keeping does not change what the purge prints.
  EXPECT_EQ(kept.out, plain.out);
  EXPECT_EQ(kept.err, "");
  // The same roster and daily file; the files moved, byte for byte, beside
  // the journal of each removal.
  EXPECT_EQ(Differences(plain_after, TakeSnapshot()), "");
  Snapshot tree = Tree(kKept);
  std::string removed1 = tree["2024-03-15/1/removed.fil"];
  std::string removed2 = tree["2024-03-15/2/removed.fil"];
  // 115 and 113 are the sizes of the two player files in bytes. "complete" is the journal's last
  // line once every listed file has been moved.
  EXPECT_EQ(Listed(removed1), "1.plr 115\ncomplete\n");
  EXPECT_EQ(Listed(removed2), "2_2.maz 4\n2_1.maz 4\n2.plr 113\ncomplete\n");
  EXPECT_TRUE(removed2.starts_with(kBrynnHead));
  if (!WindowsPrograms()) {
    EXPECT_EQ(removed1, "Removed: Aldric" + B(14) +
                            " last on:03-10-2024 # days: 5 \r\n" +
                            Record("Aldric", "03-10-2024") + "\r\n" + journal1 +
                            "complete\r\n");
    EXPECT_EQ(removed2, kBrynnHead + journal2 + "complete\r\n");
  }
  // The whole kept tree: one night folder, one folder per slot, and in each the moved files with
  // their original bytes plus the journal. Nothing else may be there.
  EXPECT_EQ(tree, (Snapshot{{"2024-03-15", "special"},
                            {"2024-03-15/1", "special"},
                            {"2024-03-15/1/1.plr", before.at("1.plr")},
                            {"2024-03-15/1/removed.fil", removed1},
                            {"2024-03-15/2", "special"},
                            {"2024-03-15/2/2.plr", before.at("2.plr")},
                            {"2024-03-15/2/2_1.maz", "maze"},
                            {"2024-03-15/2/2_2.maz", "maze"},
                            {"2024-03-15/2/removed.fil", removed2}}));

  // Put back the next day, each slot with its own command; a second time
  // it says so and changes nothing.
  for (const char* slot : {"2", "1"}) {
    // A second restore of the same slot must report it as already done and change nothing.
    for (bool again : {false, true}) {
      Outcome o = RestoreOf(kNight + slot);
      EXPECT_EQ(o.status, 0) << o.out << o.err;
      EXPECT_EQ(o.err, "");
      // The name padded to 20 columns and the last-on date, as in the removal line.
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
  // With both slots back, the game directory equals its start, apart from the files every night
  // rewrites.
  EXPECT_EQ(Differences(Settled(before), Settled(TakeSnapshot())), "");
  // The journal is renamed restored.fil with its content unchanged. The absence of restoring.fil
  // shows that no restore was left half done.
  EXPECT_EQ(ReadFile(kNight + "2/restored.fil"), removed2);
  EXPECT_FALSE(fs::exists(kNight + "2/removed.fil"));
  EXPECT_FALSE(fs::exists(kNight + "2/restoring.fil"));
}

// A dry run prints each move it would make and touches neither the game directory nor the keeping
// folder.
TEST(KeepRemoved, ADryRunNamesWhereEachFileWouldGo) {
  ScopedTempDir dir;
  EnterGameBesideKept();
  SetUpGame(GameBulletin());
  const Snapshot before = TakeSnapshot();
  // "-n" is given here in place of --dry-run.
  Outcome o = RunProgram("zwdaily", {.args = {"-n", "--keep-removed", kKept}});
  EXPECT_EQ(o.status, 0) << o.err;
  // With the game's own limit only Brynn is removed, so only slot 2's three files are listed, each
  // with its destination under tonight's folder.
  EXPECT_EQ(o.out,
            "Removed: Brynn" + B(15) + " last on:01-01-2020 # days: 1534 \n" +
                "  2_2.maz -> " + kNight + "2/2_2.maz\n  2_1.maz -> " + kNight +
                "2/2_1.maz\n  2.plr -> " + kNight +
                "2/2.plr\nDry run: 1 player and 3 files would be removed; "
                "nothing was changed\n");
  EXPECT_EQ(Differences(before, TakeSnapshot()), "");
  // Not even tonight's folder is made by a dry run.
  EXPECT_TRUE(fs::is_empty(kKept));
}

// DIR and tonight's folder are the operator's alone, outside the game
// directory: the run and its dry run stop alike, before the first removal
// line, naming the folder and what to do.
TEST(KeepRemoved, AFolderItCannotUseStopsThePurgeBeforeAnythingIsRemoved) {
  // `make` changes the fresh game before the run; `folder` is passed to --keep-removed; `error` is
  // the expected text after "zwdaily: ".
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string folder;
    std::string error;
    bool owners = false;  // needs owners (not under wine)
  };
  // Tonight's folder without the trailing slash, as the messages name it.
  const std::string night = kNight.substr(0, kNight.size() - 1);
  std::vector<Case> cases = {
      {"no such folder", [] {}, "nowhere", "nowhere: no such folder"},
      {"a file, not a folder", [] {}, "limit.fil", "limit.fil: not a folder"},
      {"tonight's folder is a file", [&] { WriteFile(night, ""); }, kKept,
       night + ": not a folder"},
      {"a folder inside the game directory",
       [] { fs::create_directory("inside"); }, "inside",
       "inside: inside the " + GameDirectory() +
           ", where the game's user may rename or replace it; removed "
           "players' files are kept only outside it"},
      {"tonight's folder is another user's",
       [&] {
         // chown to kOtherUser needs a run as root; an ASSERT failure here ends only this lambda.
         fs::create_directory(night);
         ASSERT_EQ(::chown(night.c_str(), kOtherUser, kOtherGroup), 0);
       },
       kKept,
       night + ": tonight's folder belongs to another user; removed players' "
               "files are not put where another user can reach them",
       true},
      {"DIR is another user's",
       [] { ASSERT_EQ(::chown(kKept.c_str(), kOtherUser, kOtherGroup), 0); },
       kKept,
       kKept +
           ": it belongs to daemon, this run is root; removed players' files "
           "are kept only in a directory of the user of the run or root: "
           "give it to root as root: chown root: " +
           kKept,
       true},
      {"everyone may write in DIR",
       [] { fs::permissions(kKept, fs::perms(0777)); }, kKept,
       kKept +
           ": another user may add, remove or rename files in it; removed "
           "players' files are kept only where no one else may: chmod 0700 " +
           kKept,
       true},
      {"DIR's group has another member",
       [] {
         // Group-writable, and the group is one with a member other than root.
         fs::permissions(kKept, fs::perms(0770));
         ASSERT_EQ(::chown(kKept.c_str(), 0, kOtherGroup), 0);
       },
       kKept,
       kKept +
           ": another user may add, remove or rename files in it; removed "
           "players' files are kept only where no one else may: chmod 0700 " +
           kKept,
       true},
  };
  for (const Case& c : cases) {
    // Cases that depend on file owners are skipped under wine.
    if (c.owners && WindowsPrograms()) continue;  // wine knows no owners
    // A dry run must refuse the same folders, with the same words, as a real run.
    for (bool dry : {true, false}) {
      ScopedTempDir dir;
      EnterGameBesideKept();
      SetUpGame(GameBulletin());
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
      // No "Removed:" line means the check came before the first removal.
      EXPECT_EQ(o.out.find("Removed:"), std::string::npos) << what;
      EXPECT_EQ(o.err, "zwdaily: " + c.error + "\n") << what;
      Snapshot after = TakeSnapshot();
      after.erase("user.bak");  // made in line 8, as in every run
      Snapshot want = before;
      want.erase("user.bak");
      EXPECT_EQ(Differences(want, after), "") << what;
    }
  }
  // Of the root's own group, the only member is root: the group may write.
  if (!WindowsPrograms()) {
    // The counter-case: a group-writable DIR whose group is root's own, where root is the only
    // member, is accepted.
    ScopedTempDir dir;
    EnterGameBesideKept();
    SetUpGame(GameBulletin());
    // The group is left as the folder was created, under the root the suite runs as.
    fs::permissions(kKept, fs::perms(0770));
    EXPECT_EQ(Keep().status, 0);
  }
}

// A folder on another mount (a file system of its own, or the same one
// reached through a bind mount) takes complete copies, named only once
// whole, with the original's time and the running user's rights alone; the
// restore copies them back with the read and write bits they had (for root
// their owner too), and no set-id bit ever.
TEST(KeepRemoved, AnotherMountTakesPrivateCopies) {
  // The keeping folder on another drive under wine is tested by the Windows script.
  if (WindowsPrograms()) {
    GTEST_SKIP() << "another drive under wine: windows_e2e_test.sh";
  }
  struct Case {
    const char* what;
    std::string folder;  // where the files end up, for the checks
    std::vector<std::string> wrapper;
  };
  // A path under /dev/shm, a file system apart from the test's folder, made unique with this
  // process's id.
  std::string shm = "/dev/shm/zwkept." + std::to_string(::getpid());
  std::vector<Case> cases = {{"another file system", shm, {}}};
  // The bind-mount case is added only where a private mount namespace can be made; otherwise it is
  // reported as skipped at the end.
  std::string no_mounts = WhyNoMounts();
  bool can_mount = no_mounts.empty();
  if (can_mount) {
    // unshare -m runs the program in its own mount namespace, where ../store is bound over
    // ../kept. The trailing "sh" is $0, so "$@" is the program and its arguments, and the kept
    // files end up in ../store.
    cases.push_back({"a bind mount of the same one",
                     "../store",
                     {"unshare", "-m", "--", "sh", "-c",
                      "mount --bind ../store ../kept && exec \"$@\"", "sh"}});
  }
  for (const Case& c : cases) {
    ScopedTempDir dir;
    SetUpTwoRemovals();
    // ../store is the target of the bind mount, and shm is emptied afresh for every case.
    fs::create_directory("../store");
    fs::remove_all(shm);
    fs::create_directory(shm);
    // The game's user made the player file set-id and executable.
    ASSERT_EQ(::chown("2.plr", kOtherUser, kOtherGroup), 0);
    // 06775 is set-uid, set-gid and rwxrwxr-x, the bits a copy must not carry.
    ASSERT_EQ(::chmod("2.plr", 06775), 0);
    // Dating the file 400 days back makes a preserved mtime distinguishable from the time of the
    // copy.
    fs::last_write_time(
        "2.plr", fs::last_write_time("2.plr") - std::chrono::hours(24 * 400));
    const Snapshot before = TakeSnapshot();
    const auto mtime = fs::last_write_time("2.plr");
    std::string journal = kBrynnHead + JournalLine("2_2.maz") +
                          JournalLine("2_1.maz") + JournalLine("2.plr");
    // Without a wrapper the program is given the other file system directly; through the bind
    // mount it is given ../kept.
    std::string given = c.wrapper.empty() ? shm : kKept;
    Outcome dry = RunProgram(
        "zwdaily",
        {.args = {"-n", "--keep-removed", given}, .wrapper = c.wrapper});
    // A dry run marks a move across mounts as "(copied)".
    EXPECT_NE(
        dry.out.find("  2.plr -> " + given + "/2024-03-15/2/2.plr (copied)\n"),
        std::string::npos)
        << c.what << dry.out;
    Outcome o = RunProgram(
        "zwdaily", {.args = {"--keep-removed", given}, .wrapper = c.wrapper});
    EXPECT_EQ(o.status, 0) << c.what << o.out << o.err;
    EXPECT_EQ(o.err, "") << c.what;
    fs::path kept = fs::path(c.folder) / "2024-03-15/2";
    EXPECT_EQ(ReadFile(kept / "2.plr"), before.at("2.plr")) << c.what;
    EXPECT_EQ(ReadFile(kept / "2_1.maz"), "maze") << c.what;
    std::string removed = ReadFile(kept / "removed.fil");
    EXPECT_TRUE(removed.starts_with(journal)) << c.what << removed;
    EXPECT_TRUE(removed.ends_with("complete\r\n")) << c.what;
    struct stat st;
    ASSERT_EQ(::stat((kept / "2.plr").c_str(), &st), 0);
    // The copy gets only owner read and write, and the running user (root) as its owner, whatever
    // 2.plr had.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << c.what;
    EXPECT_EQ(st.st_uid, 0u) << c.what;
    EXPECT_EQ(fs::last_write_time(kept / "2.plr"), mtime) << c.what;
    // The originals are gone after the copy, and slot 1's player file after its plain move.
    for (const char* gone : {"2.plr", "2_1.maz", "2_2.maz", "1.plr"}) {
      EXPECT_FALSE(fs::exists(gone)) << c.what << " " << gone;
    }
    // Nothing of the run's is left in the game directory.
    for (const auto& e : fs::directory_iterator(".")) {
      EXPECT_FALSE(e.path().filename().string().starts_with(".zw-"))
          << c.what << e.path();
    }
    o = RunProgram("zwdaily", {.args = {"--restore", given + "/2024-03-15/2"},
                               .wrapper = c.wrapper});
    EXPECT_EQ(o.status, 0) << c.what << o.err;
    EXPECT_EQ(ReadFile("2.plr"), before.at("2.plr")) << c.what;
    EXPECT_EQ(fs::last_write_time("2.plr"), mtime) << c.what;
    ASSERT_EQ(::stat("2.plr", &st), 0);
    // Only the read and write bits come back: 06775 & 0666 gives 0664. Owner and group return too,
    // since the run is root.
    EXPECT_EQ(st.st_mode & 07777, 0664u) << c.what;
    EXPECT_EQ(st.st_uid, kOtherUser) << c.what;
    EXPECT_EQ(st.st_gid, kOtherGroup) << c.what;
    EXPECT_FALSE(fs::exists(kept / "2.plr")) << c.what;
    fs::remove_all(shm);
  }
  // Reported only after the other file system case has run.
  if (!can_mount) GTEST_SKIP() << "a bind mount: " << no_mounts;
}

// A run killed at any of its moves, then run again: the rest goes into the
// same folder, and a restore gives back every file.
TEST(KeepRemoved, APurgeKilledBetweenMovesGoesOnInItsFolder) {
  // strace's fault injection kills the program at the nth call of a chosen system call; under wine
  // those calls do not reach the program.
  if (WindowsPrograms() || !HaveStrace()) {
    GTEST_SKIP() << "a kill at a chosen call needs strace (Linux programs); "
                    "under wine, Ctrl-C: windows_e2e_test.sh";
  }
  ScopedTempDir plain_dir;
  SetUpTwoRemovals();
  // The reference leaves out daily.fil and user.bak, which the extra runs rewrite.
  const Snapshot before = Settled(TakeSnapshot());
  // Each call is killed at its 1st through 6th occurrence, which covers moves of both slots at
  // different points.
  for (const char* call : {"linkat", "renameat2", "unlinkat", "fsync"}) {
    for (int nth = 1; nth <= 6; ++nth) {
      ScopedTempDir dir;
      SetUpTwoRemovals();
      std::string what = std::string(call) + " #" + std::to_string(nth);
      Outcome cut = RunProgram(
          "zwdaily",
          {.args = {"--keep-removed", kKept},
           .wrapper = {"strace", "-qq", "-o", "/dev/null", "-e",
                       "inject=" + std::string(call) +
                           ":signal=KILL:when=" + std::to_string(nth)}});
      // A plain rerun must finish the purge whatever the killed run left behind.
      Outcome again = Keep();
      EXPECT_EQ(again.status, 0) << what << again.err;
      std::vector<std::string> folders;
      // Exactly folders "1" and "2": the rerun continued in the existing slot folders and did not
      // open new ones beside them.
      for (const auto& e : fs::directory_iterator(kNight)) {
        folders.push_back(e.path().filename().string());
      }
      std::sort(folders.begin(), folders.end());
      EXPECT_EQ(folders, (std::vector<std::string>{"1", "2"}))
          << what << " (" << cut.status << ")";
      for (const char* slot : {"1", "2"}) {
        // The restore runs later on the same night as the purge.
        Outcome o = RestoreOf(kNight + slot, "2024-03-15 22:00:00");
        EXPECT_EQ(o.status, 0) << what << o.err;
      }
      EXPECT_EQ(Differences(before, Settled(TakeSnapshot())), "") << what;
    }
  }
}

// A restore killed at any of its moves is completed by the same command;
// until the record names the player again, the files are back only under
// names the game does not look at, so the slot never shows a vacancy with
// a player's files.
TEST(KeepRemoved, ARestoreKilledIsCompletedByTheSameCommand) {
  if (WindowsPrograms() || !HaveStrace()) {
    GTEST_SKIP() << "a kill at a chosen call needs strace (Linux programs)";
  }
  ScopedTempDir plain_dir;
  SetUpTwoRemovals();
  const Snapshot before = Settled(TakeSnapshot());
  // The calls a restore makes to link, remove, write and rename files, each killed at its 1st to
  // 3rd occurrence.
  for (const char* call : {"linkat", "unlinkat", "pwrite64", "renameat2"}) {
    for (int nth = 1; nth <= 3; ++nth) {
      ScopedTempDir dir;
      SetUpTwoRemovals();
      // Each round first keeps both slots with a full run.
      ASSERT_EQ(Keep().status, 0);
      std::string what = std::string(call) + " #" + std::to_string(nth);
      RunProgram("zwdaily",
                 {.args = {"--restore", kNight + "2"},
                  .wrapper = {"strace", "-qq", "-o", "/dev/null", "-e",
                              "inject=" + std::string(call) +
                                  ":signal=KILL:when=" + std::to_string(nth)}});
      // Records are 30 bytes, so slot 2's record starts at byte 30. "None" there means the slot is
      // still vacant.
      bool vacant = ReadFile("user.maz").substr(30, 4) == "None";
      for (const char* name : {"2.plr", "2_1.maz", "2_2.maz"}) {
        // Whatever point the kill reached, a vacant slot must not show any of the player's files
        // under the game's names.
        EXPECT_FALSE(vacant && fs::exists(name)) << what << " " << name;
      }
      // The same command completes the cut restore, and a further run reports it as already done.
      Outcome o = RestoreOf(kNight + "2");
      EXPECT_EQ(o.status, 0) << what << o.out << o.err;
      Outcome again = RestoreOf(kNight + "2");
      EXPECT_EQ(again.out.substr(0, 18), "Already restored: ") << what;
      EXPECT_EQ(ReadFile("2.plr"), before.at("2.plr")) << what;
      EXPECT_EQ(ReadFile("2_1.maz"), "maze") << what;
      EXPECT_EQ(ReadFile("user.maz").substr(30, 30),
                Record("Brynn", "01-01-2020"))
          << what;
      // No temporary ".zw-" names remain once the restore is complete.
      for (const auto& e : fs::directory_iterator(".")) {
        EXPECT_FALSE(e.path().filename().string().starts_with(".zw-"))
            << what << e.path();
      }
    }
  }
}

TEST(KeepRemoved, APlayerFileIsRestoredUnderTheSpellingItWasKept) {
  ScopedTempDir dir;
  EnterGameBesideKept();
  SetUpGame(GameBulletin());
  // Upper case spelling of the player file, which the purge must keep and restore unchanged.
  fs::rename("2.plr", "2.PLR");
  const Snapshot before = Settled(TakeSnapshot());
  ASSERT_EQ(Keep().status, 0);
  // The kept file keeps the spelling it had in the game directory.
  EXPECT_TRUE(fs::exists(kNight + "2/2.PLR"));
  Outcome o = RestoreOf(kNight + "2");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Differences(before, Settled(TakeSnapshot())), "");
}

// A roster that ends before the slot gains vacant records, dated today, up
// to the restored one: no record of zero bytes is left.
TEST(KeepRemoved, AShortRosterGainsVacantRecordsUpToTheRestoredOne) {
  ScopedTempDir dir;
  EnterGameBesideKept();
  SetUpGame(GameBulletin());
  // Slot 4, Dorn's, is the one restored; slots 2 and 3 are vacant records dated 01-01-2024.
  std::string roster =
      Record("Aldric", "03-10-2024") + Record("None", "01-01-2024") +
      Record("None", "01-01-2024") + Record("Dorn", "01-01-2020");
  WriteFile("user.maz", roster);
  // Dorn's player file, so that slot 4 has a file to keep and restore.
  WriteFile("4.plr", "Dorn's");
  ASSERT_EQ(Keep().status, 0);
  // The roster is cut to one record, so slot 4 lies past its end.
  WriteFile("user.maz", Record("Aldric", "03-10-2024"));
  // The restore on 03-15 fills slots 2 and 3 with vacant records of that date, then writes Dorn's
  // kept record as slot 4.
  Outcome o = RestoreOf(kNight + "4", "2024-03-15 22:00:00");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadFile("user.maz"),
            Record("Aldric", "03-10-2024") + Record("None", "03-15-2024") +
                Record("None", "03-15-2024") + Record("Dorn", "01-01-2020"));
  EXPECT_EQ(ReadFile("4.plr"), "Dorn's");
}

// A slot kept by the earlier version (a journal of names and sizes, or of
// no files, and a folder open to others' reading) still restores.
TEST(KeepRemoved, ASlotKeptByTheEarlierVersionStillRestores) {
  // One journal lists names and sizes, the other only its head. Neither has the full lines or the
  // "complete" line a current run writes.
  for (bool sized : {true, false}) {
    ScopedTempDir dir;
    EnterGameBesideKept();
    SetUpGame(GameBulletin());
    const Snapshot before = Settled(TakeSnapshot());
    fs::create_directories(kNight + "2");
    // Night and slot folders readable by others (0755), as that version left them.
    fs::permissions(kNight, fs::perms(0755));
    fs::permissions(kNight + "2", fs::perms(0755));
    // Files moved into the slot folder by hand, as that version kept them.
    for (const char* name : {"2.plr", "2_1.maz", "2_2.maz"}) {
      fs::rename(name, kNight + "2/" + name);
    }
    WriteFile(
        kNight + "2/removed.fil",
        kBrynnHead + (sized ? "2_2.maz 4\r\n2_1.maz 4\r\n2.plr 113\r\n" : ""));
    // Slot 2's record replaced with a vacant one, as after the purge.
    WriteFile(
        "user.maz",
        ReadFile("user.maz").replace(30, 30, Record("None", "03-15-2024")));
    Outcome o = RestoreOf(kNight + "2");
    EXPECT_EQ(o.status, 0) << sized << o.err;
    EXPECT_EQ(Differences(before, Settled(TakeSnapshot())), "") << sized;
    if (!WindowsPrograms()) {
      // The restore leaves the slot folder closed to others (0700).
      EXPECT_EQ(fs::status(kNight + "2").permissions(), fs::perms(0700))
          << sized;
    }
  }
}

TEST(KeepRemoved, ARestoreRefusesAndChangesNothing) {
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string folder;
    std::string error;
    bool owners = false;  // needs owners (not under wine)
  };
  // The ending shared by every refusal that names an entry in the game directory.
  const std::string kInTheWay = ": in the way of slot 2's files in the " +
                                GameDirectory() + "; nothing was restored\n";
  std::vector<Case> cases = {
      {"a player in the slot again",
       [] {
         // The newcomer's name starts with an escape byte; the message shows it as "?" and pads it
         // to 20 columns (12 characters plus 8 blanks).
         std::string roster = ReadFile("user.maz");
         roster.replace(30, 30, Record("\x1b]2;Newcomer", "03-15-2024"));
         WriteFile("user.maz", roster);
       },
       kNight + "2",
       "zwdaily: user.maz: slot 2 is not vacant: ?]2;Newcomer" + B(8) +
           " holds it\n"},
      {"no roster", [] { fs::remove("user.maz"); }, kNight + "2",
       "zwdaily: user.maz: no roster in the " + GameDirectory() +
           "; nothing was restored\n"},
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
      {"a night folder", [] {}, kKept + "/2024-03-15",
       "zwdaily: " + kKept +
           "/2024-03-15: not a folder that zwdaily --keep-removed "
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
      {"a kept file replaced",
       [] {
         // Replaced by rename, so the kept name now refers to a different file with other content.
         WriteFile(kNight + "2/forged", "forged");
         fs::rename(kNight + "2/forged", kNight + "2/2.plr");
       },
       kNight + "2",
       "zwdaily: " + kNight +
           "2/2.plr: not the file that was kept; nothing was restored\n"},
      {"a slot folder of another user",
       [] { ASSERT_EQ(::chown((kNight + "2").c_str(), kOtherUser, 0), 0); },
       kNight + "2",
       "zwdaily: " + kNight +
           "2: it belongs to daemon, this run is root; removed players' files "
           "are restored only in a directory of the user of the run or root: "
           "give it to root as root: chown root: " +
           kNight + "2\n",
       true},
      {"a night folder others may change",
       [] { fs::permissions(kNight, fs::perms(0777)); }, kNight + "2",
       "zwdaily: " + kKept +
           "/2024-03-15: another user may add, remove or rename files in it; "
           "removed players' files are restored only where no one else may: "
           "chmod 0700 " +
           kKept + "/2024-03-15\n",
       true},
      {"a removal file of another user",
       [] {
         // Root owns the rest of the slot; only the journal belongs to another user.
         ASSERT_EQ(::chown((kNight + "2/removed.fil").c_str(), kOtherUser, 0),
                   0);
       },
       kNight + "2",
       "zwdaily: " + kNight +
           "2/removed.fil: it belongs to another user; only what the user of "
           "the run or root kept is restored\n",
       true},
  };
  for (const Case& c : cases) {
    if (c.owners && WindowsPrograms()) continue;
    ScopedTempDir dir;
    EnterGameBesideKept();
    SetUpGame(GameBulletin());
    // Each case starts from a full keeping run, then applies its own change.
    ASSERT_EQ(Keep().status, 0);
    c.change();
    // Both the game directory and the kept tree are taken before the restore, since a refusal must
    // change neither.
    const Snapshot game = TakeSnapshot();
    const Snapshot kept = Tree(kKept);
    // The restore runs on the night of the purge.
    Outcome o = RestoreOf(c.folder, "2024-03-15 22:00:00");
    EXPECT_EQ(o.status, 255) << c.what;
    EXPECT_EQ(o.err, c.error) << c.what;
    EXPECT_EQ(Differences(game, TakeSnapshot()), "") << c.what;
    EXPECT_EQ(Differences(kept, Tree(kKept)), "") << c.what;
  }
}

// What the game's user may do to the game directory, on purpose, before a
// night or a restore, never turns the operator's run against the operator:
// each ends refused, naming the entry and what to do, or with every file
// kept whole, and nothing the run makes is another user's or set-id.
TEST(KeepRemoved, TheGameUsersMovesCostNoPlayer) {
  struct Case {
    const char* what;
    // Cases marked false need owners, strace or links, which the runs under wine do not have.
    bool windows;  // also with the Windows programs under wine
    std::function<void()> play;
  };
  // Tmpfs folder unique to this process, for case 1.
  const std::string shm = "/dev/shm/zwkept." + std::to_string(::getpid());
  std::vector<Case> cases = {
      {"1. a set-id player file kept on another file system", false,
       [&] {
         fs::remove_all(shm);
         fs::create_directory(shm);
         ASSERT_EQ(::chown("2.plr", kOtherUser, kOtherGroup), 0);
         // 06777: set-id and writable by all.
         ASSERT_EQ(::chmod("2.plr", 06777), 0);
         ASSERT_EQ(Keep(shm).status, 0);
         struct stat st;
         // Every entry kept on the other file system has no set-id bits, root as its owner, and no
         // group or other bits.
         for (const auto& e : fs::recursive_directory_iterator(shm)) {
           ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
           EXPECT_EQ(st.st_mode & 07000, 0u) << e.path();
           EXPECT_EQ(st.st_uid, 0u) << e.path();
           EXPECT_EQ(st.st_mode & 0077, 0u) << e.path();
         }
         ASSERT_EQ(RestoreOf(shm + "/2024-03-15/2").status, 0);
         ASSERT_EQ(::lstat("2.plr", &st), 0);
         // Back with its read and write bits, 06777 & 0666 = 0666, and with its owner, but without
         // set-id or execute.
         EXPECT_EQ(st.st_mode & 07777, 0666u);
         EXPECT_EQ(st.st_uid, kOtherUser);
         fs::remove_all(shm);
       }},
      {"2. forgeries of the listed sizes at the slot's names", true,
       [&] {
         ASSERT_EQ(Keep().status, 0);
         const Snapshot kept = Tree(kKept);
         // Forgeries of exactly the listed sizes (113, 4 and 4 bytes) still count as in the way.
         WriteFile("2.plr", std::string(113, 'x'));
         WriteFile("2_1.maz", "forg");
         WriteFile("2_2.maz", "ed!!");
         Outcome o = RestoreOf(kNight + "2");
         EXPECT_EQ(o.status, 255);
         EXPECT_EQ(o.err,
                   "zwdaily: 2.plr: in the way of slot 2's files in the " +
                       GameDirectory() + "; nothing was restored\n");
         EXPECT_EQ(Differences(kept, Tree(kKept)), "");
       }},
      {"3. a new player file beside an equal record of a kept removal", true,
       [&] {
         ASSERT_EQ(Keep().status, 0);
         // Brynn's record is back exactly as kept, but with a new 2.plr beside it.
         WriteFile("user.maz",
                   ReadFile("user.maz")
                       .replace(30, 30, Record("Brynn", "01-01-2020")));
         WriteFile("2.plr", "the new player file");
         // The second purge removes Brynn again. Slot 2's folder is taken tonight, so the new file
         // goes to "2-2" and the earlier folder stays untouched.
         Outcome o = Keep();
         EXPECT_EQ(o.status, 0) << o.err;
         EXPECT_EQ(ReadFile(kNight + "2-2/2.plr"), "the new player file");
         EXPECT_EQ(ReadFile(kNight + "2/2_1.maz"), "maze");
         EXPECT_FALSE(fs::exists("2.plr"));
       }},
      {"4. a purge cut short, then a changed last-on date", false,
       [&] {
         // Killed at its second unlinkat, after the journal was written.
         Outcome cut = RunProgram(
             "zwdaily", {.args = {"--keep-removed", kKept},
                         .wrapper = {"strace", "-qq", "-o", "/dev/null", "-e",
                                     "inject=unlinkat:signal=KILL:when=2"}});
         ASSERT_TRUE(fs::exists(kNight + "2/removed.fil")) << cut.err;
         // The record's last-on date changed before the rerun.
         WriteFile("user.maz",
                   ReadFile("user.maz")
                       .replace(30, 30, Record("Brynn", "02-02-2020")));
         Outcome o = Keep();
         EXPECT_EQ(o.status, 0) << o.err;
         // The rerun finishes in slot 2's existing folder without opening a "2-2".
         EXPECT_FALSE(fs::exists(kNight + "2-2"));
         for (const char* name : {"2.plr", "2_1.maz", "2_2.maz"}) {
           EXPECT_TRUE(fs::exists(kNight + "2/" + name)) << name;
         }
         o = RestoreOf(kNight + "2");
         EXPECT_EQ(o.status, 0) << o.err;
         EXPECT_EQ(ReadFile("2_2.maz"), "maze");
         // The restore writes back the record that was kept (01-01-2020), not the changed one.
         EXPECT_EQ(ReadFile("user.maz").substr(30, 30),
                   Record("Brynn", "01-01-2020"));
       }},
      {"5. a directory at a name of the slot's files", true,
       [&] {
         // A directory open to all, where a maze file was.
         fs::remove("2_2.maz");
         fs::create_directory("2_2.maz");
         fs::permissions("2_2.maz", fs::perms(0777));
         const Snapshot before = TakeSnapshot();
         // The purge refuses before any removal, and only user.bak differs.
         Outcome o = Keep();
         EXPECT_EQ(o.status, 255);
         EXPECT_EQ(o.out.find("Removed:"), std::string::npos);
         EXPECT_EQ(o.err,
                   "zwdaily: 2_2.maz: a " +
                       std::string(WindowsPrograms() ? "folder" : "directory") +
                       " at a name of slot 2's files, which is not kept; "
                       "nobody was removed: take it away, then run again\n");
         Snapshot after = TakeSnapshot();
         after.erase("user.bak");
         Snapshot want = before;
         want.erase("user.bak");
         EXPECT_EQ(Differences(want, after), "");
       }},
      {"6. a second name of a player file made beforehand", false,
       [&] {
         fs::create_directory("../game-users");
         // A second name for the player file, outside the game directory.
         fs::create_hard_link("2.plr", "../game-users/2.plr");
         std::string bytes = ReadFile("2.plr");
         ASSERT_EQ(Keep().status, 0);
         // The game's user empties its own name of the file: the kept one
         // is a copy of its own.
         WriteFile("../game-users/2.plr", "");
         ASSERT_EQ(RestoreOf(kNight + "2").status, 0);
         EXPECT_EQ(ReadFile("2.plr"), bytes);
       }},
      {"7. the operator's own link that leads nowhere at a kept file's name",
       false,
       [&] {
         ASSERT_EQ(Keep().status, 0);
         // A link that leads nowhere at a kept file's name is in the way of the restore as well.
         fs::create_symlink("nowhere", "2_1.maz");
         const Snapshot kept = Tree(kKept);
         Outcome o = RestoreOf(kNight + "2");
         EXPECT_EQ(o.status, 255);
         EXPECT_EQ(o.err,
                   "zwdaily: 2_1.maz: in the way of slot 2's files in the " +
                       GameDirectory() + "; nothing was restored\n");
         EXPECT_EQ(Differences(kept, Tree(kKept)), "");
         // The refusal restored none of the other files.
         EXPECT_FALSE(fs::exists("2.plr") || fs::exists("2_2.maz"));
       }},
      {"8. a restore cut short leaves the slot without the player's files",
       false,
       [&] {
         ASSERT_EQ(Keep().status, 0);
         // Killed at its second linkat, partway through putting files back.
         RunProgram("zwdaily",
                    {.args = {"--restore", kNight + "2"},
                     .wrapper = {"strace", "-qq", "-o", "/dev/null", "-e",
                                 "inject=linkat:signal=KILL:when=2"}});
         // The slot is still vacant, and none of its files are visible under the game's names.
         EXPECT_EQ(ReadFile("user.maz").substr(30, 4), "None");
         for (const char* name : {"2.plr", "2_1.maz", "2_2.maz"}) {
           EXPECT_FALSE(fs::exists(name)) << name;
         }
         Outcome o = RestoreOf(kNight + "2");
         EXPECT_EQ(o.status, 0) << o.err;
         EXPECT_EQ(ReadFile("2_1.maz"), "maze");
       }},
  };
  for (const Case& c : cases) {
    // Cases not marked for wine run only with the Linux programs.
    if (WindowsPrograms() && !c.windows) continue;
    // Cases that need strace are recognised by "cut short" in their names (cases 4 and 8).
    if (!WindowsPrograms() && !HaveStrace() &&
        std::string(c.what).find("cut short") != std::string::npos) {
      continue;
    }
    // Labels every failure with the case's name.
    SCOPED_TRACE(c.what);
    // Each case gets a fresh folder and game of its own.
    ScopedTempDir dir;
    EnterGameBesideKept();
    SetUpGame(GameBulletin());
    c.play();
  }
}

}  // namespace
}  // namespace zw::e2e
