// File services on a case-sensitive POSIX file system with links and FIFOs:
// two spellings of one name, and what the game's user can put at a name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "failure.h"
#include "file_services.h"
#include "files_fixture.h"
#include "testing.h"

namespace zw {
namespace {

using testing::FailureOf;
using testing::FakeOs;
using testing::MakeReadOnly;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::WriteFile;
namespace fs = std::filesystem;

class PosixFilesTest : public testing::FilesFixture {};

TEST_F(PosixFilesTest, NamesResolveWithoutCaseAndTwoSpellingsAreRefused) {
  WriteFile("SCORE.FIL", "upper\r\n");
  EXPECT_TRUE(files_.Exists("score.fil"));
  files_.OpenForReading("Score.Fil", 1);
  EXPECT_EQ(files_.ReadLine(1), "upper");
  files_.Close(1);

  // Writing keeps the name the file has on disk; a new file takes ours.
  files_.OpenForWriting("Score.fil", 1);
  files_.WriteTextLine(1, "new");
  files_.Close(1);
  EXPECT_EQ(ReadFile("SCORE.FIL"), "new\r\n");
  files_.OpenForWriting("score.txt", 1);
  files_.Close(1);
  EXPECT_TRUE(fs::exists("score.txt"));

  // The next run finds two spellings: which one was meant cannot be known,
  // so every open of the name is refused, naming both; a look and a
  // deletion by name take both.
  WriteFile("score.fil", "lower\r\n");
  fs::create_symlink("SCORE.FIL", "Score.Fil");  // the same file: no third
  Files next_run(session_);
  for (const auto& open : std::vector<std::function<void()>>{
           [&] { next_run.OpenForReading("score.fil", 1); },
           [&] { next_run.OpenForWriting("SCORE.FIL", 1); },
           [&] { next_run.OpenRecordFile("score.fil", 1, 30); },
           [&] { next_run.OpenReplacement("score.fil", 1, false); },
           [&] { next_run.Replace("score.txt", "score.fil"); },
       }) {
    Failure f = testing::FailureFrom(open);
    EXPECT_EQ(f.number, kPathFileAccessError);
    EXPECT_TRUE(f.file == "score.fil and SCORE.FIL" ||
                f.file == "SCORE.FIL and score.fil")
        << f.file;
    EXPECT_TRUE(f.reason.starts_with("both answer the name ")) << f.reason;
    EXPECT_TRUE(f.reason.ends_with("; remove the one that is not wanted"));
  }
  EXPECT_EQ(ReadFile("score.fil"), "lower\r\n");
  EXPECT_EQ(ReadFile("SCORE.FIL"), "new\r\n");
  EXPECT_TRUE(next_run.Exists("score.fil"));
  next_run.Delete("score.fil");
  EXPECT_FALSE(fs::exists("score.fil") || fs::exists("SCORE.FIL"));
}

TEST_F(PosixFilesTest, LinksOfOthersAndFilesThatAreNotFilesAreRefused) {
  WriteFile("target.txt", "secret\r\n");
  fs::create_symlink("target.txt", "own.txt");
  fs::create_symlink("target.txt", "their.txt");
  ASSERT_EQ(::lchown("their.txt", 1, 1), 0);
  ASSERT_EQ(::mkfifo("fifo.txt", 0644), 0);
  fs::create_symlink("/dev/zero", "zero.txt");
  fs::create_directory("SCORE.TXT");
  WriteFile("new.txt", "x");

  // The running user's own link is followed, and stays a link.
  files_.OpenForReading("own.txt", 1);
  EXPECT_EQ(files_.ReadLine(1), "secret");
  files_.Close(1);
  files_.OpenForWriting("OWN.TXT", 1);
  files_.WriteTextLine(1, "new");
  files_.Close(1);
  EXPECT_EQ(ReadFile("target.txt"), "new\r\n");
  EXPECT_TRUE(fs::is_symlink("own.txt"));

  for (const char* name : {"their.txt", "fifo.txt", "zero.txt", "score.txt"}) {
    EXPECT_EQ(FailureOf([&] { files_.OpenForReading(name, 1); }),
              kPathFileAccessError)
        << name;
    EXPECT_EQ(FailureOf([&] { files_.OpenForWriting(name, 1); }),
              kPathFileAccessError)
        << name;
    EXPECT_EQ(FailureOf([&] { files_.Replace("new.txt", name); }),
              kPathFileAccessError)
        << name;
  }
  EXPECT_EQ(ReadFile("target.txt"), "new\r\n");
  EXPECT_FALSE(fs::exists("score.txt"));

  // Deleting a link deletes the link alone.
  files_.Delete("their.txt");
  EXPECT_FALSE(fs::is_symlink("their.txt"));
  EXPECT_EQ(ReadFile("target.txt"), "new\r\n");
}

TEST_F(PosixFilesTest, EverySpellingOfAPlainNameIsDeletedOrNone) {
  WriteFile("3.plr", "");
  WriteFile("3.PLR", "");
  WriteFile("3.Plr", "");
  MakeReadOnly("3.Plr");
  EXPECT_EQ(FailureOf([&] { files_.Delete("3.plr"); }), kPathFileAccessError);
  EXPECT_TRUE(fs::exists("3.plr") && fs::exists("3.PLR"));
  fs::permissions("3.Plr", fs::perms::owner_write, fs::perm_options::add);
  files_.Delete("3.plr");
  EXPECT_FALSE(files_.Exists("3.plr"));
  EXPECT_FALSE(fs::exists("3.plr") || fs::exists("3.PLR") ||
               fs::exists("3.Plr"));
}

}  // namespace
}  // namespace zw
