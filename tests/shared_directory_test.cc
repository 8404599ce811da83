// A game directory shared with another user: links, files that are not
// files, closed standard descriptors and the roster backup. The tests run as
// root, so a link of another user is made with lchown.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "harness.h"

namespace zw::e2e {
namespace {

namespace fs = std::filesystem;
using testing::MakeReadOnly;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::WriteFile;

constexpr uid_t kOtherUser = 1;  // daemon

// A folder outside the game directory, where the operator keeps their own
// files.
class OutsideDir {
 public:
  OutsideDir() {
    std::string t = (fs::temp_directory_path() / "zwout.XXXXXX").string();
    path_ = ::mkdtemp(t.data());
  }
  ~OutsideDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  fs::path path_;
};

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
  EXPECT_EQ(ReadFile("score.new").substr(0, 8), "Aldric\r\n");
}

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
  EXPECT_EQ(ReadFile(board / "score.ans").substr(0, 5), "\x1b[40m");
  EXPECT_TRUE(fs::is_symlink("score.txt"));
  EXPECT_TRUE(fs::is_symlink("SCORE.ANS"));
}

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
      EXPECT_LT(std::chrono::steady_clock::now() - start,
                std::chrono::seconds(20))
          << what;
      EXPECT_EQ(o.status, 255) << what;
      EXPECT_NE(o.out.find("\nPath/File access error in "), std::string::npos)
          << what << o.out;
      EXPECT_EQ(o.err, std::string(f.program) + ": " + f.name +
                           ": not a regular file\n")
          << what;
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
    std::string d = ReadFile("daily.fil");
    size_t second = d.find("\r\n", d.find("\r\n") + 2);
    size_t third = d.find("\r\n", second + 2);
    return d.substr(0, second) + d.substr(third);
  };
  Snapshot reference;
  std::string reference_daily;
  {
    ScopedTempDir dir;
    SetUpGame(GameBulletin());
    Outcome o = RunProgram("zwdaily", {.real_clock = true});
    ASSERT_EQ(o.status, 0);
    reference_daily = daily_without_draw();
    reference = TakeSnapshot();
    reference.erase("daily.fil");
  }
  for (const std::vector<int>& closed : std::vector<std::vector<int>>{
           {0}, {1}, {2}, {0, 1}, {0, 2}, {1, 2}, {0, 1, 2}}) {
    std::string what;
    for (int fd : closed) what += std::to_string(fd) + " ";
    ScopedTempDir dir;
    SetUpGame(GameBulletin());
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
  EXPECT_FALSE(fs::exists("2_1.maz"));
  EXPECT_EQ(ReadFile("user.maz").substr(0, 30), Record("None", "03-10-2024"));
}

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
            "zwdaily: user.bak: the file is read-only" + kKept},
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
    EXPECT_EQ(after["user.bak"], before["user.bak"]) << c.what;
    // The purge went on.
    EXPECT_FALSE(fs::exists("2_1.maz")) << c.what;
    for (const auto& [name, bytes] : after) {
      EXPECT_FALSE(name.starts_with(".zw-")) << c.what << name;
    }
  }
  EXPECT_EQ(ReadFile(netrc), "machine x password y\n");
}

TEST(SharedDirectory, TheBackupIsACopyOfTheRosterForItsOwnerAlone) {
  ScopedTempDir dir;
  SetUpGame(GameBulletin());
  WriteFile("user.bak", "previous backup");
  std::string roster = ReadFile("user.maz");
  ASSERT_EQ(RunProgram("zwdaily", {.env = {"PATH=", "COMSPEC=./cp"}}).status,
            0);
  EXPECT_EQ(ReadFile("user.bak"), roster);
  EXPECT_EQ(fs::status("user.bak").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace zw::e2e
