#include "file_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "failure.h"
#include "files_fixture.h"
#include "os_testing.h"
#include "program.h"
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

class FilesTest : public testing::FilesFixture {};

TEST_F(FilesTest, WritesLinesWithCrLfAndNoEndByte) {
  files_.OpenForWriting("daily.fil", 1);
  files_.WriteTextLine(1, "01/01/1980");
  for (int i = 0; i < 3; ++i) files_.WriteNumberLine(1, 7);
  files_.Close(1);
  EXPECT_EQ(ReadFile("daily.fil"), "01/01/1980\r\n 7 \r\n 7 \r\n 7 \r\n");
  EXPECT_EQ(fs::file_size("daily.fil"), 27u);
}

TEST_F(FilesTest, ExistingFileIsCutOnlyAtFirstWriteOutOrClose) {
  WriteFile("score.txt", std::string(2000, 'o'));
  files_.OpenForWriting("score.txt", 1);
  files_.WriteText(1, std::string(100, 'n'));
  EXPECT_EQ(fs::file_size("score.txt"), 2000u);  // still the old bytes
  files_.WriteText(1, std::string(500, 'n'));    // passes 512: written out
  EXPECT_EQ(ReadFile("score.txt"), std::string(512, 'n'));
  files_.Close(1);
  EXPECT_EQ(ReadFile("score.txt"), std::string(600, 'n'));

  WriteFile("other.txt", "old");
  files_.OpenForWriting("other.txt", 2);
  files_.Close(2);
  EXPECT_EQ(ReadFile("other.txt"), "");
}

TEST_F(FilesTest, DirectoryIndexFollowsTheRunsOwnChanges) {
  WriteFile("early.txt", "");
  EXPECT_FALSE(files_.Exists("late.txt"));
  // The directory is read once: a file made behind the run's back after
  // that is not seen (the game does not run beside the programs).
  WriteFile("late.txt", "");
  EXPECT_FALSE(files_.Exists("late.txt"));
  EXPECT_EQ(FailureOf([&] { files_.OpenForReading("late.txt", 1); }),
            kFileNotFound);
  files_.Replace("early.txt", "later.txt");
  EXPECT_FALSE(files_.Exists("EARLY.TXT"));
  EXPECT_TRUE(files_.Exists("later.TXT"));
  files_.OpenForWriting("a_1.maz", 1);
  files_.Close(1);
  EXPECT_TRUE(files_.Exists("A_*.*"));
  files_.Delete("a_*.*");
  EXPECT_FALSE(files_.Exists("A_*.*"));
}

TEST_F(FilesTest, ADirectoryOfManyNamesIsIndexedWhole) {
  char name[16];
  for (int i = 0; i < 2000; ++i) {
    std::snprintf(name, sizeof name, "n%04d.dat", i);
    WriteFile(name, "");
  }
  std::vector<std::string> expected;
  for (int i = 1200; i < 1300; ++i) {
    std::snprintf(name, sizeof name, "n%04d.dat", i);
    expected.push_back(name);
  }
  EXPECT_EQ(files_.Matching("N12??.DAT"), expected);
  EXPECT_TRUE(files_.Exists("N1999.DAT"));
  EXPECT_FALSE(files_.Exists("n2000.dat"));
  files_.Delete("n1*.*");
  EXPECT_TRUE(files_.Matching("n1*.*").empty());
  EXPECT_TRUE(files_.Exists("n0999.dat"));
  files_.OpenForWriting("n1234.dat", 1);  // a name the index had let go
  files_.Close(1);
  EXPECT_EQ(files_.Matching("n1*.*"), std::vector<std::string>{"n1234.dat"});

  // Many names the run makes itself (as a restore does) are found, each
  // once, before and after they are sorted in among the others.
  for (int i = 0; i < 300; ++i) {
    std::snprintf(name, sizeof name, "m%04d.dat", i);
    files_.OpenForWriting(name, 1);
    files_.Close(1);
    ASSERT_EQ(files_.Matching(name), std::vector<std::string>{name});
    ASSERT_TRUE(files_.Exists("m0000.dat"));
  }
  EXPECT_EQ(files_.Matching("m*.dat").size(), 300u);
  files_.Delete("m01*.*");
  EXPECT_FALSE(files_.Exists("m0150.dat"));
  EXPECT_TRUE(files_.Exists("M0299.DAT"));
  EXPECT_TRUE(files_.Exists("n0000.dat"));
}

TEST_F(FilesTest, OnlyOrdinaryShortNamedFilesMatch) {
  fs::create_directory("7.plr");
  WriteFile("longplayer.plr", "");
  EXPECT_FALSE(files_.Exists("7.plr"));
  EXPECT_FALSE(files_.Exists("*.plr"));
  EXPECT_FALSE(files_.Exists("nodir/x.txt"));
  EXPECT_EQ(FailureOf([&] { files_.OpenForReading("7.plr", 1); }),
            kPathFileAccessError);
  EXPECT_EQ(FailureOf([&] { files_.OpenForWriting("7.plr", 1); }),
            kPathFileAccessError);
  EXPECT_EQ(FailureOf([&] { files_.OpenForReading("nodir/x.txt", 1); }),
            kPathNotFound);
}

TEST_F(FilesTest, OpenIfExistsOpensWhatExistsWouldFind) {
  fs::create_directory("7.plr");
  WriteFile("1.plr", "one");
  WriteFile("3.plr", "three");
  os_.attributes["3.plr"] = "h";
  for (const char* name :
       {"7.plr", "3.plr", "2.plr", "nodir/1.plr", "9*.plr"}) {
    EXPECT_FALSE(files_.OpenForReadingIfExists(name, 1)) << name;
    EXPECT_EQ(FailureOf([&] { files_.Close(1); }), 0);  // nothing open on 1
  }
  EXPECT_TRUE(files_.OpenForReadingIfExists("1.PLR", 1));
  EXPECT_EQ(files_.ReadLine(1), "one");
  EXPECT_EQ(FailureOf([&] { files_.OpenForReadingIfExists("1.plr", 1); }),
            kFileAlreadyOpen);
  EXPECT_EQ(FailureOf([&] { files_.OpenForReadingIfExists("1*.plr", 2); }),
            kBadFileName);
}

TEST_F(FilesTest, ReadOnlyIsRefusedEvenForRoot) {
  WriteFile("score.fil", "keep");
  WriteFile("score.new", "new");
  MakeReadOnly("score.fil");
  EXPECT_EQ(FailureOf([&] { files_.OpenForWriting("score.fil", 1); }),
            kPathFileAccessError);
  EXPECT_EQ(FailureOf([&] { files_.Delete("score.fil"); }),
            kPathFileAccessError);
  EXPECT_EQ(FailureOf([&] { files_.Replace("score.new", "score.fil"); }),
            kPathFileAccessError);
  EXPECT_EQ(ReadFile("score.fil"), "keep");
  files_.OpenForReading("score.fil", 1);  // reading is fine
}

TEST_F(FilesTest, HiddenAndSystemFilesAreUnseenAndNeverWritten) {
  // As DOS did: a directory search passes them over, and nothing is created
  // or written over them; reading one is fine.
  struct Case {
    const char* name;
    const char* attribute;  // "h" hidden, "s" system
  };
  const std::vector<Case> cases = {{"user.maz", "h"},
                                   {"daily.fil", "s"},
                                   {"user.bak", "h"},
                                   {"1_1.maz", "s"}};
  for (const Case& c : cases) {
    WriteFile(c.name, "kept");
    if (!testing::ThisPlatform().dos_attributes) {
      os_.attributes[c.name] = c.attribute;  // scripted where there are none
    } else if (c.attribute == std::string("h")) {
      testing::MakeHidden(c.name);
    } else {
      testing::MakeSystem(c.name);
    }
  }
  EXPECT_FALSE(files_.Exists("USER.MAZ"));
  EXPECT_FALSE(files_.Exists("daily.fil"));
  EXPECT_FALSE(files_.Exists("1_*.*"));
  EXPECT_EQ(FailureOf([&] { files_.Delete("1_*.*"); }), kFileNotFound);
  struct Refusal {
    std::function<void()> open;
    std::string reason;
  };
  for (const Refusal& r : std::vector<Refusal>{
           {[&] { files_.OpenRecordFile("user.maz", 1, 30); },
            "the file has the hidden attribute"},
           {[&] { files_.OpenForWriting("daily.fil", 1); },
            "the file has the system attribute"},
           {[&] { files_.OpenReplacement("user.bak", 1, true); },
            "the file has the hidden attribute"},
           {[&] { files_.OpenReplacement("daily.fil", 1, false); },
            "the file has the system attribute"},
       }) {
    Failure f = testing::FailureFrom(r.open);
    EXPECT_EQ(f.number, kPathFileAccessError);
    EXPECT_EQ(f.reason, r.reason);
  }
  files_.OpenForReading("user.maz", 1);
  EXPECT_EQ(files_.ReadLine(1), "kept");
  files_.CloseAll();
  for (const Case& c : cases) EXPECT_EQ(ReadFile(c.name), "kept") << c.name;
}

TEST_F(FilesTest, ADeviceAtAGameNameIsSeenAndRefusedAtItsOpen) {
  // A link of the operator's own that leads to the null device; scripted,
  // so that the rule is the same where links cannot be made.
  os_.links["end.fil"] = {testing::ThisPlatform().null_device, true, false};
  EXPECT_TRUE(files_.Exists("end.fil"));
  Failure f =
      testing::FailureFrom([&] { files_.OpenForReading("end.fil", 3); });
  EXPECT_EQ(f.number, kPathFileAccessError);
  EXPECT_EQ(f.reason, "not a regular file");
  EXPECT_EQ(FailureOf([&] { files_.OpenForWriting("end.fil", 3); }),
            kPathFileAccessError);
}

TEST_F(FilesTest, AWholeFileReplacesTheTargetOfAnOwnLink) {
  // daily.fil is the operator's own link into a folder of the board: the
  // new file is made beside the target and takes its place; the link stays.
  fs::create_directory("board");
  WriteFile("board/today.fil", "old");
  os_.links["daily.fil"] = {"board/today.fil", true, false};
  files_.OpenReplacement("daily.fil", 1, /*private_file=*/false);
  EXPECT_TRUE(files_.PathOf(1).starts_with("board/.zw-")) << files_.PathOf(1);
  files_.WriteTextLine(1, "new");
  files_.CommitReplacement(1);
  EXPECT_EQ(ReadFile("board/today.fil"), "new\r\n");
  EXPECT_TRUE(testing::HasNewFileAccess("board/today.fil"));
  EXPECT_FALSE(fs::exists("daily.fil"));  // the link (scripted) was not touched
  EXPECT_EQ(std::distance(fs::directory_iterator("board"), {}), 1);

  // A private file stays private; an abandoned one leaves nothing.
  files_.OpenReplacement("user.bak", 2, /*private_file=*/true);
  files_.WriteTextLine(2, "roster");
  files_.CommitReplacement(2);
  EXPECT_TRUE(testing::IsPrivate("user.bak"));
  files_.OpenReplacement("score.txt", 3, false);
  files_.WriteTextLine(3, "half");
  files_.Abandon(3);
  EXPECT_EQ(std::distance(fs::directory_iterator("."), {}), 2);
}

// Says that every file holds a hole up to 1 MiB (a platform that cannot
// tell holes, such as wine, says all is data), and counts the bytes read.
class HolesOs : public FakeOs {
 public:
  long Read(const Handle& h, char* b, size_t n) override {
    long got = FakeOs::Read(h, b, n);
    if (got > 0) bytes_read += got;
    return got;
  }
  int DataAt(const Handle& h, int64_t from, int64_t* start,
             int64_t* end) override {
    *start = std::max<int64_t>(from, kHole);
    *end = INT64_MAX;
    return Seek(h, *start);
  }
  static constexpr int64_t kHole = 1 << 20;
  long bytes_read = 0;
};

TEST(FilesHoles, TheHolesOfASparseFileAreNeitherReadNorCopied) {
  ScopedTempDir dir;
  HolesOs os;
  Session session(os, true);
  Files files(session);
  const std::string limit = std::string(HolesOs::kHole, '\0') + "30\r\n";
  WriteFile("limit.fil", limit);
  files.OpenForReading("limit.fil", 1);
  EXPECT_EQ(files.ReadNumberField(1), 30);
  // One block of the hole, then the data.
  EXPECT_LT(os.bytes_read, 100000);
  os.bytes_read = 0;
  files.OpenReplacement("user.bak", 2, /*private_file=*/true);
  files.CopyFile(1, 2);
  files.CommitReplacement(2);
  files.CloseAll();
  EXPECT_LT(os.bytes_read, 100000);
  EXPECT_EQ(ReadFile("user.bak"), limit);
}

TEST_F(FilesTest, DeleteByPatternKeepsOtherSlots) {
  for (const char* name :
       {"1_1.maz", "1_2.MAZ", "1_x", "10_1.maz", "11_1.maz", "1.plr"}) {
    WriteFile(name, "");
  }
  files_.Delete("1_*.*");
  EXPECT_FALSE(fs::exists("1_1.maz"));
  EXPECT_FALSE(fs::exists("1_2.MAZ"));
  EXPECT_FALSE(fs::exists("1_x"));
  EXPECT_TRUE(fs::exists("10_1.maz"));
  EXPECT_TRUE(fs::exists("11_1.maz"));
  EXPECT_TRUE(fs::exists("1.plr"));
  EXPECT_EQ(FailureOf([&] { files_.Delete("1_*.*"); }), kFileNotFound);

  // The named file goes last: a failure before it leaves it in place.
  for (const char* name : {"2_1.maz", "2_2.maz", "2_3.maz"}) {
    files_.OpenForWriting(name, 1);
    files_.Close(1);
  }
  MakeReadOnly("2_3.maz");
  EXPECT_EQ(FailureOf([&] { files_.Delete("2_*.*", "2_1.maz"); }),
            kPathFileAccessError);
  // Every match is judged before the first is deleted.
  EXPECT_TRUE(fs::exists("2_1.maz"));
  EXPECT_TRUE(fs::exists("2_2.maz"));
  fs::permissions("2_3.maz", fs::perms::owner_write, fs::perm_options::add);
  files_.Delete("2_*.*", "2_1.maz");
  EXPECT_FALSE(fs::exists("2_1.maz"));
}

TEST_F(FilesTest, ChannelAndOpenRules) {
  WriteFile("a.txt", "x\r\n");
  files_.OpenForWriting("b.txt", 1);
  EXPECT_EQ(FailureOf([&] { files_.OpenForReading("a.txt", 1); }),
            kFileAlreadyOpen);
  EXPECT_EQ(FailureOf([&] { files_.OpenForReading("b.txt", 2); }),
            kFileAlreadyOpen);
  EXPECT_EQ(FailureOf([&] { files_.Delete("b.txt"); }), kFileAlreadyOpen);
  EXPECT_EQ(FailureOf([&] { files_.ReadLine(1); }), kInputPastEndOfFile);
  EXPECT_EQ(FailureOf([&] { files_.ReadLine(3); }), kBadFileNameOrNumber);
  EXPECT_EQ(FailureOf([&] { files_.OpenForReading("*.txt", 3); }),
            kBadFileName);
  files_.OpenForReading("a.txt", 2);
  files_.OpenForReading("a.txt", 3);  // a second reader is fine
  EXPECT_EQ(FailureOf([&] { files_.WriteTextLine(2, "y"); }), kBadFileMode);
  EXPECT_EQ(FailureOf([&] { files_.OpenForReading("missing.txt", 4); }),
            kFileNotFound);
  files_.CloseAll();
  files_.Close(9);  // not open: ignored
}

TEST_F(FilesTest, Replace) {
  WriteFile("c.txt", "a");
  EXPECT_EQ(FailureOf([&] { files_.Replace("none.txt", "b.txt"); }),
            kFileNotFound);
  files_.OpenForWriting("B.TXT", 1);
  files_.WriteText(1, "old");
  files_.Close(1);
  files_.Replace("c.txt", "b.txt");  // replaces the file as it stands on disk
  EXPECT_EQ(ReadFile("B.TXT"), "a");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator("."))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"B.TXT"});
}

// The disk is full for every write.
class FullDiskOs : public FakeOs {
 public:
  long Write(const Handle&, const char*, size_t) override { return -ENOSPC; }
};

TEST(FilesDisk, FullDiskIsDiskFull) {
  ScopedTempDir dir;
  FullDiskOs os;
  Session session(os, true);
  Files files_(session);
  files_.OpenForWriting("score.txt", 1);
  files_.WriteTextLine(1, "line");
  EXPECT_EQ(FailureOf([&] { files_.Close(1); }), kDiskFull);
  files_.OpenForWriting("score.txt", 1);  // the channel was released
  EXPECT_EQ(FailureOf([&] { files_.WriteText(1, std::string(600, 'x')); }),
            kDiskFull);
}

TEST_F(FilesTest, BreakIsTakenAtTheNextStatement) {
  os_.pending_break = 15;
  try {
    files_.Exists("x");
    FAIL();
  } catch (const Break& b) {
    EXPECT_EQ(b.signal, 15);
  }
}

}  // namespace
}  // namespace zw

namespace zw {
namespace {

// The first write is interrupted by a break, as a write blocked on a pipe
// would be.
class InterruptedOs : public testing::FakeOs {
 public:
  long Write(const Handle& fd, const char* b, size_t n) override {
    if (++writes == 1) {
      pending_break = kSigInt;
      return -EINTR;
    }
    return FakeOs::Write(fd, b, n);
  }
  int writes = 0;
};

TEST(FilesBreak, AnInterruptedWriteEndsTheRunAsABreakAndKeepsItsBytes) {
  testing::ScopedTempDir dir;
  InterruptedOs os;
  std::string text(700, 'x');
  const Program program = {"zwscore", "s", "h", true};
  static std::string* line;
  line = &text;
  int status = Main(program, {}, os, [](zw::Run& r) {
    r.files.OpenForWriting("out.txt", 1);
    r.files.WriteTextLine(1, *line);
  });
  EXPECT_EQ(status, 128 + kSigInt);
  EXPECT_EQ(os.ended_by, kSigInt);
  EXPECT_EQ(os.console, "*Break*\n");
  // The text handed over before the break is all in the file.
  EXPECT_EQ(testing::ReadFile("out.txt"), text);
}

}  // namespace
}  // namespace zw
