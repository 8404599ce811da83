#include "program.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "failure.h"
#include "testing.h"

namespace zw {
namespace {

const Program kScore = {"zwscore", "s", "h", true};
const Program kAnsi = {"zwansi", "s", "h", false};

TEST(FailureReport, Text) {
  testing::FakeOs os;
  Session session(os, "ZWSCORE ", true);
  EXPECT_EQ(FailureReport(kScore, session, kFileNotFound),
            "\nFile not found in No line number in module ZWSCORE  at address "
            "0000:0000\n");
  session.Step(4);
  session.Check();
  session.Check();
  EXPECT_EQ(
      FailureReport(kScore, session, kFileNotFound),
      "\nFile not found in line 4 of module ZWSCORE  at address 0004:0002\n");
  EXPECT_EQ(
      FailureReport(kAnsi, session, kInputPastEndOfFile),
      "\nInput past end of file in module ZWANSI   at address 0004:0002\n");
  EXPECT_EQ(FailureMessage(kDiskFull), "Disk full");
  EXPECT_EQ(FailureMessage(kPathFileAccessError), "Path/File access error");
}

TEST(Main, EndsAFailedRunWith255AndClosesFiles) {
  testing::ScopedTempDir dir;
  testing::FakeOs os;
  char arg0[] = "zwscore";
  char* argv[] = {arg0, nullptr};
  int status = Main(kScore, 1, argv, os, [](zw::Run& r) {
    r.session.Step(3);
    r.files.OpenForWriting("out.txt", 1);
    r.files.WriteTextLine(1, "kept");
    r.files.OpenForReading("missing.txt", 2);
  });
  EXPECT_EQ(status, kExitFailure);
  EXPECT_EQ(
      os.console,
      "\nFile not found in line 3 of module ZWSCORE  at address 0003:0003\n");
  EXPECT_EQ(os.errors, "zwscore: missing.txt: No such file or directory\n");
  EXPECT_EQ(testing::ReadFile("out.txt"), "kept\r\n");

  // Another run holds the game directory: nothing is touched.
  os.console.clear();
  os.errors.clear();
  os.lock_result = -EWOULDBLOCK;
  EXPECT_EQ(Main(kScore, 1, argv, os, [](zw::Run&) { FAIL(); }), kExitFailure);
  EXPECT_EQ(os.console,
            "\nPermission denied in No line number in module ZWSCORE  at "
            "address 0000:0000\n");
  EXPECT_EQ(os.errors, "zwscore: another run holds the game directory\n");
  os.lock_result = 0;

  EXPECT_EQ(Main(kAnsi, 1, argv, os, [](zw::Run&) {}), kExitOk);
  char help[] = "--help";
  char extra[] = "extra";
  char* argv3[] = {arg0, help, extra, nullptr};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Main(kScore, 3, argv3, os, [](zw::Run&) { FAIL(); }), kExitUsage);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "zwscore: unexpected argument 'extra'; usage: zwscore [--help | "
            "--version]\n");
  char bad[] = "--bogus";
  char* argv2[] = {arg0, bad, nullptr};
  EXPECT_EQ(Main(kAnsi, 2, argv2, os, [](zw::Run&) { FAIL(); }), kExitUsage);
}

}  // namespace
}  // namespace zw
