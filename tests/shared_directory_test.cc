// A game directory shared with another user: links, files that are not
// files, files the game user made, hard links, holes, leftovers, closed
// standard descriptors and the roster backup. The tests run as root, so a
// link of another user is made with lchown.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"

namespace zw::e2e {
namespace {

namespace fs = std::filesystem;
using testing::MakeReadOnly;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::WriteFile;

// A uid that is neither root nor the running user. lchown gives a link this owner, which is how a
// link of another user is made.
constexpr uid_t kOtherUser = 1;  // daemon

// A folder outside the game directory, where the operator keeps their own
// files.
class OutsideDir {
 public:
  OutsideDir() {
    // mkdtemp replaces the X's in place, so it needs the writable buffer of a string copy rather
    // than a literal.
    std::string t = (fs::temp_directory_path() / "zwout.XXXXXX").string();
    path_ = ::mkdtemp(t.data());
  }
  ~OutsideDir() {
    // The error_code overload is used so that the destructor never throws.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Any existing entry is removed first, because create_symlink fails on a name that is already
// taken. lchown changes the owner of the link itself, not of its target.
void LinkOf(uid_t owner, const fs::path& target, const std::string& name) {
  std::error_code ec;
  fs::remove(name, ec);
  fs::create_symlink(target, name);
  ASSERT_EQ(::lchown(name.c_str(), owner, owner), 0);
}

struct GameFile {
  const char* program;
  const char* name;
};

// Every name a program reads, writes or replaces through an open, but
// zwscore's scratch file score.new, which every run deletes first (a link
// itself, never its target).
const std::vector<GameFile> kGameFiles = {
    {"zwscore", "1.plr"},     {"zwscore", "score.fil"},
    {"zwscore", "end.fil"},   {"zwscore", "score.txt"},
    {"zwansi", "score.txt"},  {"zwansi", "score.ans"},
    {"zwdaily", "daily.fil"}, {"zwdaily", "user.maz"},
    {"zwdaily", "limit.fil"},
};

// For each game file, the link points at an outside file that either exists or is missing. In both
// cases the run must refuse the link, leave the target alone or uncreated, and keep the link as it
// is.
TEST(SharedDirectory, ALinkOfAnotherUserIsNeverFollowed) {
  for (const GameFile& f : kGameFiles) {
    for (bool target_exists : {true, false}) {
      std::string what = std::string(f.program) + " " + f.name +
                         (target_exists ? " (existing)" : " (missing)");
      OutsideDir outside;
      fs::path victim = outside / "authorized_keys";
      if (target_exists) WriteFile(victim, "precious\n");
      ScopedTempDir dir;
      SetUpGame(GameBulletin());
      LinkOf(kOtherUser, victim, f.name);
      Outcome o = RunProgram(f.program);
      EXPECT_EQ(o.status, 255) << what;
      EXPECT_NE(o.out.find("\nPath/File access error in "), std::string::npos)
          << what << o.out;
      EXPECT_EQ(o.err, std::string(f.program) + ": " + f.name +
                           ": a symbolic link of another user\n")
          << what;
      if (target_exists) {
        EXPECT_EQ(ReadFile(victim), "precious\n") << what;
      } else {
        EXPECT_FALSE(fs::exists(victim)) << what;
      }
      // Nobody was purged.
      EXPECT_TRUE(fs::exists("2_1.maz")) << what;
      EXPECT_TRUE(fs::is_symlink(f.name)) << what;
    }
  }
}

// Here the link replaces score.new, the one name a run deletes before writing. The link must be
// deleted while its target keeps its contents.
TEST(SharedDirectory, ALinkAtTheScratchFileIsDeletedItself) {
  OutsideDir outside;
  fs::path victim = outside / "authorized_keys";
  WriteFile(victim, "precious\n");
  ScopedTempDir dir;
  SetUpGame(GameBulletin());
  LinkOf(kOtherUser, victim, "score.new");
  fs::remove("end.fil");  // the run stops with score.new written
  Outcome o = RunProgram("zwscore");
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(ReadFile(victim), "precious\n");
  EXPECT_FALSE(fs::is_symlink("score.new"));
  // The scratch file is now a regular file that begins with the first top-ten name.
  EXPECT_EQ(ReadFile("score.new").substr(0, 8), "Aldric\r\n");
}

// Links owned by the running user are followed. A target that does not exist yet is created, and
// the capitalised SCORE.ANS is found as score.ans. Both names remain links.
TEST(SharedDirectory, TheOperatorsOwnLinkIsFollowed) {
  OutsideDir board;
  ScopedTempDir dir;
  SetUpGame(GameBulletin());
  fs::remove("score.txt");
  fs::remove("score.ans");
  LinkOf(::geteuid(), board / "score.txt", "score.txt");  // not there yet
  WriteFile(board / "score.ans", "old bulletin");
  LinkOf(::geteuid(), board / "score.ans", "SCORE.ANS");
  ASSERT_EQ(RunProgram("zwscore").status, 0);
  ASSERT_EQ(RunProgram("zwansi").status, 0);
  EXPECT_EQ(ReadFile(board / "score.txt").substr(0, 30),
            GameBulletin().substr(0, 30));
  // The first five bytes are an ANSI escape sequence, which shows that the colour bulletin was
  // written through the link.
  EXPECT_EQ(ReadFile(board / "score.ans").substr(0, 5), "\x1b[40m");
  EXPECT_TRUE(fs::is_symlink("score.txt"));
  EXPECT_TRUE(fs::is_symlink("SCORE.ANS"));
}

TEST(SharedDirectory, ThePageKeepsTheRulesOfTheBulletins) {
  // A link of another user at score.htm: the run stops after the colour
  // bulletin is in place, and the link's target is never written.
  for (bool target_exists : {true, false}) {
    OutsideDir outside;
    fs::path victim = outside / "authorized_keys";
    if (target_exists) WriteFile(victim, "precious\n");
    ScopedTempDir dir;
    SetUpGame(GameBulletin());
    LinkOf(kOtherUser, victim, "score.htm");
    Outcome o = RunProgram("zwansi", {.args = {"--html"}});
    EXPECT_EQ(o.status, 255) << target_exists;
    EXPECT_EQ(o.out,
              "\nPath/File access error in module ZWANSI   at address "
              "000B:0001\n");
    EXPECT_EQ(o.err, "zwansi: score.htm: a symbolic link of another user\n");
    // The colour bulletin was already replaced when the run stopped at the page.
    EXPECT_EQ(ReadFile("score.ans").substr(0, 5), "\x1b[40m");
    if (target_exists) {
      EXPECT_EQ(ReadFile(victim), "precious\n");
    } else {
      EXPECT_FALSE(fs::exists(victim));
    }
    EXPECT_TRUE(fs::is_symlink("score.htm"));
  }
  // The operator's own link into the web server's folder: the page there
  // is replaced whole, and the link stays.
  OutsideDir web;
  ScopedTempDir dir;
  SetUpGame(GameBulletin());
  WriteFile(web / "score.htm", "old page");
  LinkOf(::geteuid(), web / "score.htm", "score.htm");
  Outcome o = RunProgram("zwansi", {.args = {"--html"}});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_TRUE(ReadFile(web / "score.htm").starts_with("<!DOCTYPE html>"));
  EXPECT_TRUE(fs::is_symlink("score.htm"));
  // The web folder holds only score.htm afterwards, so the page was replaced without leaving
  // another file beside it.
  for (const auto& e : fs::directory_iterator(web / "")) {
    EXPECT_EQ(e.path().filename(), "score.htm");
  }
}

// Since the tests run as root, the device links here belong to the running user. The refusal
// therefore comes from what the target is, not from who owns it.
TEST(SharedDirectory, WhatIsNotAFileIsRefusedAtOnce) {
  const std::vector<GameFile> inputs = {
      {"zwscore", "1.plr"},     {"zwscore", "end.fil"},
      {"zwscore", "score.fil"}, {"zwansi", "score.txt"},
      {"zwdaily", "daily.fil"}, {"zwdaily", "user.maz"},
      {"zwdaily", "limit.fil"},
  };
  for (const GameFile& f : inputs) {
    for (const char* kind : {"fifo", "/dev/zero", "/dev/full"}) {
      std::string what = std::string(f.program) + " " + f.name + " " + kind;
      ScopedTempDir dir;
      SetUpGame(GameBulletin());
      std::string roster = ReadFile("user.maz");
      fs::remove(f.name);
      if (std::string(kind) == "fifo") {
        ASSERT_EQ(::mkfifo(f.name, 0644), 0);
      } else {
        fs::create_symlink(kind, f.name);
      }
      auto start = std::chrono::steady_clock::now();
      Outcome o = RunProgram(f.program);
      // A FIFO with no writer, or an endless device, would hold up a run that opened or read it.
      // The 20-second limit shows that the refusal comes first.
      EXPECT_LT(std::chrono::steady_clock::now() - start,
                std::chrono::seconds(20))
          << what;
      EXPECT_EQ(o.status, 255) << what;
      EXPECT_NE(o.out.find("\nPath/File access error in "), std::string::npos)
          << what << o.out;
      EXPECT_EQ(o.err, std::string(f.program) + ": " + f.name +
                           ": not a regular file\n")
          << what;
      // The roster must stay as it was, unless the roster is the very name that was replaced.
      if (std::string(f.name) != "user.maz") {
        EXPECT_EQ(ReadFile("user.maz"), roster) << what;
      }
      EXPECT_TRUE(fs::exists("2_1.maz")) << what;
    }
  }
}

TEST(SharedDirectory, ClosedStandardDescriptorsTakeNoGameFile) {
  // Without the clock library, which would take a descriptor itself; the
  // draw depends on the time, so line 3 of the daily file is left out.
  auto daily_without_draw = [] {
    // Cuts out the third line, the part that depends on the time. For example, "a\r\nb\r\nc\r\nd"
    // becomes "a\r\nb" + "\r\nd".
    std::string d = ReadFile("daily.fil");
    size_t second = d.find("\r\n", d.find("\r\n") + 2);
    size_t third = d.find("\r\n", second + 2);
    return d.substr(0, second) + d.substr(third);
  };
  // The last run yesterday by the real clock: a clock more than a year
  // ahead of the last run stops the run.
  auto set_up = [] {
    SetUpGame(GameBulletin());
    // 24*3600 seconds is one day, so the date written is yesterday's in local time.
    std::time_t now = std::time(nullptr) - 24 * 3600;
    char date[16];
    std::strftime(date, sizeof date, "%m-%d-%Y", std::localtime(&now));
    WriteFile("daily.fil", Lines({date, " 12 ", " 42 ", " 3 "}));
  };
  // A run with all descriptors open gives the files that every run with closed descriptors must
  // match.
  Snapshot reference;
  std::string reference_daily;
  {
    ScopedTempDir dir;
    set_up();
    Outcome o = RunProgram("zwdaily", {.real_clock = true});
    ASSERT_EQ(o.status, 0);
    reference_daily = daily_without_draw();
    reference = TakeSnapshot();
    reference.erase("daily.fil");
  }
  // All seven non-empty sets of the standard descriptors 0, 1 and 2.
  for (const std::vector<int>& closed : std::vector<std::vector<int>>{
           {0}, {1}, {2}, {0, 1}, {0, 2}, {1, 2}, {0, 1, 2}}) {
    std::string what;
    for (int fd : closed) what += std::to_string(fd) + " ";
    ScopedTempDir dir;
    set_up();
    Outcome o = RunProgram("zwdaily", {.closed = closed, .real_clock = true});
    EXPECT_EQ(o.status, 0) << what;
    EXPECT_EQ(daily_without_draw(), reference_daily) << what;
    auto after = TakeSnapshot();
    after.erase("daily.fil");
    EXPECT_EQ(after, reference) << what;
  }
}

TEST(SharedDirectory, AConsoleWhoseReaderWentAwayStopsNoRun) {
  ScopedTempDir dir;
  SetUpGame(GameBulletin());
  WriteFile("limit.fil", "0\r\n");  // removal reports for the console
  Outcome o = RunProgram("zwdaily", {.console_gone = true});
  EXPECT_EQ(o.status, 0);
  // The purge still removed a player's maze file, even though console output could not be
  // delivered.
  EXPECT_FALSE(fs::exists("2_1.maz"));
  EXPECT_EQ(ReadFile("user.maz").substr(0, 30), Record("None", "03-10-2024"));
}

// Each case spoils the backup in a different way. The run must exit 0 with only a warning, leave
// user.bak as it was, complete the purge, and leave no .zw- files behind.
TEST(SharedDirectory, TheBackupIsCompleteOrThePreviousOneStays) {
  struct Case {
    std::string what;
    std::function<void()> setup;
    std::vector<std::string> wrapper;
    std::string err;
  };
  OutsideDir outside;
  fs::path netrc = outside / "netrc";
  const std::string kKept =
      "; no new backup was made, the previous one is kept\n";
  for (const Case& c : std::vector<Case>{
           {"read-only",
            [] {
              WriteFile("user.bak", "previous backup");
              MakeReadOnly("user.bak");
            },
            {},
            "zwdaily: user.bak: " + ReadOnlyWords("user.bak") + kKept},
           {"link of another user",
            [&] {
              WriteFile(netrc, "machine x password y\n");
              LinkOf(kOtherUser, netrc, "user.bak");
            },
            {},
            "zwdaily: user.bak: a symbolic link of another user" + kKept},
           {"fifo",
            [] {
              fs::remove("user.bak");
              ::mkfifo("user.bak", 0644);
            },
            {},
            "zwdaily: user.bak: not a regular file" + kKept},
           {"full disk",
            [] { WriteFile("user.bak", "previous backup"); },
            // The first flush of this run is the copy's.
            {"strace", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
             "inject=fsync:error=ENOSPC:when=1"},
            "zwdaily: user.bak: No space left on device" + kKept},
       }) {
    ScopedTempDir dir;
    SetUpGame(GameBulletin());
    c.setup();
    auto before = TakeSnapshot();
    Outcome o = RunProgram("zwdaily", {.wrapper = c.wrapper});
    EXPECT_EQ(o.status, 0) << c.what << o.out;
    EXPECT_EQ(o.err, c.err) << c.what;
    auto after = TakeSnapshot();
    // The backup's bytes after the run must equal its bytes before, whichever way it was spoiled.
    EXPECT_EQ(after["user.bak"], before["user.bak"]) << c.what;
    // The purge went on.
    EXPECT_FALSE(fs::exists("2_1.maz")) << c.what;
    for (const auto& [name, bytes] : after) {
      EXPECT_FALSE(name.starts_with(".zw-")) << c.what << name;
    }
  }
  // The target of the foreign link at user.bak is checked once all the cases have run.
  EXPECT_EQ(ReadFile(netrc), "machine x password y\n");
}

TEST(SharedDirectory, TheBackupIsACopyOfTheRosterForItsOwnerAlone) {
  ScopedTempDir dir;
  SetUpGame(GameBulletin());
  WriteFile("user.bak", "previous backup");
  std::string roster = ReadFile("user.maz");
  // The run gets an empty PATH and a COMSPEC of ./cp. The backup must still come out as a byte
  // copy of the roster.
  ASSERT_EQ(RunProgram("zwdaily", {.env = {"PATH=", "COMSPEC=./cp"}}).status,
            0);
  EXPECT_EQ(ReadFile("user.bak"), roster);
  // The backup may be read and written by its owner only: mode 0600.
  EXPECT_EQ(fs::status("user.bak").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace zw::e2e

namespace zw::e2e {
namespace {

// Both links on the way to the bulletin are checked: score.txt is the operator's own link, while
// board/bulletins belongs to the other user in one pass and to the operator in the other.
TEST(SharedDirectory, EveryLinkOnTheWayToALinksTargetIsJudged) {
  // The operator links the bulletins into the board's folder; the game user
  // owns /board and makes `bulletins` a link to the operator's own folder.
  for (bool foreign_on_the_way : {true, false}) {
    OutsideDir board;
    OutsideDir home;
    fs::create_directory(board / "real");
    WriteFile(home / "score.txt", "the operator's own file");
    ScopedTempDir dir;
    SetUpGame(GameBulletin());
    fs::remove("score.txt");
    if (foreign_on_the_way) {
      // board/bulletins points into the operator's home folder. Only its owner makes following it
      // unacceptable.
      LinkOf(kOtherUser, home / ".", board / "bulletins");
    } else {
      LinkOf(::geteuid(), board / "real", board / "bulletins");
    }
    LinkOf(::geteuid(), board / "bulletins/score.txt", "score.txt");
    Outcome o = RunProgram("zwscore");
    if (foreign_on_the_way) {
      EXPECT_EQ(o.status, 255);
      EXPECT_NE(o.out.find("\nPath/File access error in line 10 "),
                std::string::npos)
          << o.out;
      EXPECT_EQ(o.err, "zwscore: score.txt: leads through " +
                           (board / "bulletins").string() +
                           ", a symbolic link of another user\n");
      EXPECT_EQ(ReadFile(home / "score.txt"), "the operator's own file");
      // The home folder still holds only its one file, so nothing was created through the foreign
      // link.
      EXPECT_EQ(std::distance(fs::directory_iterator(home / "."), {}), 1);
    } else {
      EXPECT_EQ(o.status, 0) << o.out << o.err;
      EXPECT_EQ(ReadFile(board / "real/score.txt").substr(0, 20),
                GameBulletin().substr(0, 20));
      EXPECT_TRUE(fs::is_symlink("score.txt"));
    }
  }
}

// Each name is pre-made by another user with mode 0666, and a descriptor to it is kept open. After
// the runs, that descriptor must still read the original text, so the run's output went into a new
// file rather than into the old one.
TEST(SharedDirectory, NoFileTheGameUserMadeIsAdopted) {
  // Made beforehand by the game user, writable by all, and held open by it:
  // the run's own file takes the name, and nothing is written into theirs.
  for (const char* name : {"score.new", "score.txt", "score.ans"}) {
    ScopedTempDir dir;
    SetUpGame(GameBulletin());
    fs::remove(name);
    WriteFile(name, "the game user's");
    ASSERT_EQ(::chown(name, kOtherUser, kOtherUser), 0);
    fs::permissions(name, fs::perms::all & ~fs::perms::others_exec &
                              ~fs::perms::group_exec & ~fs::perms::owner_exec);
    int held = ::open(name, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(RunProgram("zwscore").status, 0) << name;
    ASSERT_EQ(RunProgram("zwansi").status, 0) << name;
    char buf[64] = {};
    // pread reads from offset 0 without using the file position. A failed read gives -1, which is
    // counted as no bytes.
    ssize_t got = ::pread(held, buf, sizeof buf - 1, 0);
    ::close(held);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(std::max<ssize_t>(got, 0))),
              "the game user's")
        << name;
    for (const char* made : {"score.fil", "score.txt", "score.ans"}) {
      struct stat st;
      ASSERT_EQ(::stat(made, &st), 0) << made;
      // score.fil and both bulletins now belong to the user who ran the programs.
      EXPECT_EQ(st.st_uid, ::geteuid()) << name << " " << made;
    }
    // score.new is gone after both runs, even in the case where it was pre-made.
    EXPECT_FALSE(fs::exists("score.new")) << name;
  }
}

TEST(SharedDirectory, AFileWithASecondNameIsNeverWritten) {
  OutsideDir home;
  WriteFile(home / "notes.txt", "the operator's notes");
  ScopedTempDir dir;
  SetUpGame(GameBulletin());
  std::string roster = ReadFile("user.maz");
  fs::remove("user.maz");
  fs::copy_file(home / "notes.txt", "notes.txt");
  // user.maz now shares its inode with the operator's notes, so writing the roster in place would
  // change those notes.
  fs::create_hard_link(home / "notes.txt", "user.maz");
  Outcome o = RunProgram("zwdaily");
  EXPECT_EQ(o.status, 255);
  EXPECT_NE(o.out.find("\nPath/File access error in line 10 "),
            std::string::npos)
      << o.out;
  EXPECT_EQ(o.err,
            "zwdaily: user.maz: the file has other names (hard links); give it "
            "one name alone\n");
  EXPECT_EQ(ReadFile(home / "notes.txt"), "the operator's notes");
  // Reading one is fine: a hard-linked player file is scanned as any other.
  ScopedTempDir score_dir;
  SetUpGame(GameBulletin());
  // 1.plr and 9.plr are then two names of one file, and a run that only reads it still exits 0.
  fs::create_hard_link("1.plr", "9.plr");
  EXPECT_EQ(RunProgram("zwscore").status, 0);
}

TEST(SharedDirectory, AHoleIsNeitherReadNorCopied) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is missing";
  // A player file of a terabyte, its data only at the end.
  {
    ScopedTempDir dir;
    SetUpGame(GameBulletin());
    std::string player = ReadFile("1.plr");
    int fd = ::open("1.plr", O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // After O_TRUNC, writing at 2^40 makes a file whose first terabyte is a hole, with the player
    // data only at its end.
    const off_t tera = off_t{1} << 40;
    ASSERT_EQ(::pwrite(fd, player.data(), player.size(), tera),
              static_cast<ssize_t>(player.size()));
    ::close(fd);
    // strace records only the read calls on 1.plr. The number after "= " on each line is the
    // number of bytes returned, and these are summed below.
    std::string log = (dir.path() / "reads.log").string();
    Outcome o = RunProgram(
        "zwscore",
        {.wrapper = {"strace", "-qq", "-o", log, "-P",
                     fs::absolute("1.plr").string(), "-e", "trace=read"}});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    long bytes = 0;
    std::istringstream reads(ReadFile(log));
    for (std::string line; std::getline(reads, line);) {
      size_t eq = line.rfind("= ");
      if (eq != std::string::npos) bytes += std::atol(line.c_str() + eq + 2);
    }
    fs::remove(log);
    // Under 1 MiB read from a file of more than a terabyte, yet the player still reaches the
    // bulletin.
    EXPECT_LT(bytes, 1 << 20);
    EXPECT_NE(ReadFile("score.txt").find("Aldric"), std::string::npos);
  }
  // A roster of a gigabyte of hole after its records: the backup copies the
  // records and keeps the hole.
  {
    ScopedTempDir dir;
    SetUpGame(GameBulletin());
    std::string roster = ReadFile("user.maz");
    // The file grows to 1 GiB, and everything after the records is a hole.
    fs::resize_file("user.maz", std::uintmax_t{1} << 30);
    ASSERT_EQ(RunProgram("zwdaily").status, 0);
    struct stat st;
    ASSERT_EQ(::stat("user.bak", &st), 0);
    EXPECT_EQ(st.st_size, off_t{1} << 30);
    // st_blocks counts 512-byte units, so the copy takes under 1 MiB on disk while its size is the
    // full 1 GiB.
    EXPECT_LT(st.st_blocks * 512, 1 << 20);
    std::ifstream bak("user.bak", std::ios::binary);
    std::string head(roster.size(), '\0');
    bak.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head, roster);
  }
}

TEST(SharedDirectory, LeftoversOfAnotherUserAreLeftAndDoNotStopTheRun) {
  // A sticky game directory of root's, in which the operator (another user
  // than root here) may not remove what root made. However many there are,
  // one line says so.
  for (int theirs : {1, 3}) {
    ScopedTempDir dir;
    SetUpGame(GameBulletin());
    for (const auto& e : fs::directory_iterator(".")) {
      // Everything in the game directory becomes the other user's, and that user is the one the
      // run uses.
      ASSERT_EQ(::chown(e.path().c_str(), kOtherUser, kOtherGroup), 0);
    }
    fs::permissions(".", fs::perms::all | fs::perms::sticky_bit);
    for (int i = 0; i < theirs; ++i) {
      // These files are created as root and are not handed over, so in the sticky directory the
      // run cannot remove them. With i = 0 the name is ".zw-theirs0000000.tmp".
      WriteFile(".zw-theirs000000" + std::to_string(i) + ".tmp",
                "not the operator's");
    }
    WriteFile(".zw-mine000000000.tmp", "a killed run's");
    // Handed to the run's user, this leftover is one the run can remove, and it must.
    ASSERT_EQ(::chown(".zw-mine000000000.tmp", kOtherUser, kOtherGroup), 0);
    Outcome o = RunProgram("zwdaily", {.as_other_user = true});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(o.err,
              theirs == 1
                  ? "zwdaily: .zw-theirs0000000.tmp: a file of another user "
                    "with the name of a temporary file; left as it is\n"
                  : "zwdaily: 3 files of another user with the names of "
                    "temporary files (.zw-*.tmp) in " +
                        fs::current_path().string() + "; left as they are\n");
    EXPECT_TRUE(fs::exists(".zw-theirs0000000.tmp"));
    EXPECT_FALSE(fs::exists(".zw-mine000000000.tmp"));
    // The purge went on despite the leftovers it could not remove.
    EXPECT_FALSE(fs::exists("2_1.maz"));  // the purge went on
  }
}

TEST(SharedDirectory, ARefusedFileOfAnotherUserNamesItsOwnerAndTheRunsUser) {
  // After a run as root: the roster is root's, the rest the operator's.
  ScopedTempDir dir;
  SetUpGame(GameBulletin());
  for (const auto& e : fs::directory_iterator(".")) {
    if (e.path().filename() == "user.maz") continue;
    ASSERT_EQ(::chown(e.path().c_str(), kOtherUser, kOtherGroup), 0);
  }
  // The directory is the run user's as well, so the only obstacle is the roster root still owns.
  ASSERT_EQ(::chown(".", kOtherUser, kOtherGroup), 0);
  const std::string roster = ReadFile("user.maz");
  Outcome o = RunProgram("zwdaily", {.as_other_user = true});
  EXPECT_EQ(o.status, 255);
  struct passwd* other = ::getpwuid(kOtherUser);
  ASSERT_NE(other, nullptr);
  // What to do: give the file back, with the line that does it.
  EXPECT_EQ(o.err, "zwdaily: user.maz: " + std::string(std::strerror(EACCES)) +
                       "; it belongs to root, this run is " + other->pw_name +
                       ": give it back, as root: chown " + other->pw_name +
                       " " + fs::current_path().string() + "/user.maz\n");
  EXPECT_EQ(ReadFile("user.maz"), roster);
  // A file of yet another user (not root): the run is the wrong user's.
  ASSERT_EQ(::chown("user.maz", 2, 2), 0);
  o = RunProgram("zwdaily", {.as_other_user = true});
  EXPECT_EQ(o.status, 255);
  // The name is copied before the next getpwuid call, because getpwuid may return storage that a
  // later call overwrites.
  std::string run_user = other->pw_name;
  struct passwd* owner = ::getpwuid(2);
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(o.err, "zwdaily: user.maz: " + std::string(std::strerror(EACCES)) +
                       "; it belongs to " + owner->pw_name + ", this run is " +
                       run_user +
                       ": run the programs as the owner of the game files\n");
}

// The failure report of a run, without its address (a dry run makes other
// calls before it), or "" when it has none.
std::string ReportLine(const std::string& out) {
  size_t at = out.find(" in line ");
  if (at == std::string::npos) return "";
  size_t start = out.rfind('\n', at) + 1;
  std::string line = out.substr(start, out.find(" at address ", at) - start);
  return line.substr(0, line.find_last_not_of(' ') + 1);
}

TEST(SharedDirectory, ADryRunFailsWhereTheRunWouldByTheSystemsRules) {
  // The game files are the running user's unless a case says otherwise.
  struct Case {
    const char* what;
    std::function<void()> change;
    int step;  // of the failure, or 0 for a run that ends with 0
    bool backup_warned;
  };
  // root_owns gives one file to root. dir_mode gives the directory to root with the mode given:
  // kOpen is 1777, a sticky directory anyone may write, and kShut is 0755.
  auto root_owns = [](const char* name) { ASSERT_EQ(::chown(name, 0, 0), 0); };
  auto dir_mode = [](fs::perms mode) {
    ASSERT_EQ(::chown(".", 0, 0), 0);
    fs::permissions(".", mode);
  };
  const fs::perms kOpen = fs::perms::all | fs::perms::sticky_bit;
  const fs::perms kShut = fs::perms::owner_all | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read |
                          fs::perms::others_exec;
  const std::vector<Case> cases = {
      {"a directory of root's the run may not write: the backup warns, the "
       "purge fails on the first file it deletes",
       [&] { dir_mode(kShut); }, 10, true},
      {"a sticky directory of root's, a removed player's file root's",
       [&] {
         dir_mode(kOpen);
         root_owns("2_2.maz");
       },
       10, false},
      {"a roster of root's, read-only to others",
       [&] { root_owns("user.maz"); }, 10, false},
      {"a sticky directory of root's, daily.fil root's",
       [&] {
         dir_mode(kOpen);
         root_owns("daily.fil");
       },
       11, false},
      {"daily.fil of a group the running user is not in",
       [&] { ASSERT_EQ(::chown("daily.fil", kOtherUser, 3), 0); }, 11, false},
      {"no daily.fil, in a directory the run may not write",
       [&] {
         fs::remove("daily.fil");
         dir_mode(kShut);
       },
       1, false},
      {"a sticky directory of root's, the backup root's: a warning only",
       [&] {
         dir_mode(kOpen);
         root_owns("user.bak");
       },
       0, true},
  };
  // Each case starts with everything owned by the other user, and then applies its one change.
  for (const Case& c : cases) {
    ScopedTempDir dir;
    SetUpGame(GameBulletin());
    for (const auto& e : fs::directory_iterator(".")) {
      ASSERT_EQ(::chown(e.path().c_str(), kOtherUser, kOtherGroup), 0);
    }
    ASSERT_EQ(::chown(".", kOtherUser, kOtherGroup), 0);
    c.change();
    const Snapshot before = TakeSnapshot();
    // The dry run goes first, so the unchanged snapshot shows that it made no change of its own.
    // The real run then shows where failure actually comes.
    Outcome dry =
        RunProgram("zwdaily", {.args = {"--dry-run"}, .as_other_user = true});
    EXPECT_EQ(TakeSnapshot(), before) << c.what;
    Outcome real = RunProgram("zwdaily", {.as_other_user = true});
    // A step of 0 expects a clean exit with no report line.
    int status = c.step == 0 ? 0 : 255;
    std::string report = c.step == 0 ? ""
                                     : "Path/File access error in line " +
                                           std::to_string(c.step) +
                                           " of module ZWDAILY";
    EXPECT_EQ(real.status, status) << c.what << "\n" << real.out << real.err;
    EXPECT_EQ(dry.status, status) << c.what << "\n" << dry.out << dry.err;
    EXPECT_EQ(ReportLine(real.out), report) << c.what << "\n" << real.out;
    EXPECT_EQ(ReportLine(dry.out), report) << c.what << "\n" << dry.out;
    // The dry run must give the same status, report line and standard error as the real run,
    // warnings included.
    EXPECT_EQ(dry.err, real.err) << c.what;
    EXPECT_EQ(real.err.find("no new backup was made") != std::string::npos,
              c.backup_warned)
        << c.what << "\n"
        << real.err;
  }
}

}  // namespace
}  // namespace zw::e2e
