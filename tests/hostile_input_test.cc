// Hostile and huge game files: each run ends normally or with a failure
// report, never by a crash or a hang, and within a small multiple of its
// input in memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <regex>

#include "harness.h"

namespace zw::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::WriteFile;

constexpr size_t kHuge = 100 << 20;  // 100 MB
constexpr long kBaseKb = 32 << 10;   // what any run may use besides its input

// Peak memory of a run against its bound; sanitizers keep memory of their own.
void ExpectMemoryBelow(const Outcome& o, long bound_kb) {
#ifndef ZW_SANITIZE
  EXPECT_LT(o.max_rss_kb, bound_kb);
#else
  (void)o;
  (void)bound_kb;
#endif
}

const std::regex kReport(
    R"(\n[A-Za-z/ -]+ in (line \d+ of )?module ZW[A-Z ]{6} at address [0-9A-F]{4}:[0-9A-F]{4}\n$)");

// A run that ended well: done, or a failure report and nothing else.
void ExpectCleanEnd(const Outcome& o, const std::string& what) {
  EXPECT_TRUE(o.status == 0 || o.status == 255)
      << what << ": status " << o.status;
  if (o.status == 255) {
    EXPECT_TRUE(std::regex_search(o.out, kReport)) << what << ": " << o.out;
  }
}

TEST(HostileInput, PlayerAndQuestNamesOf100MB) {
  ScopedTempDir dir;
  std::string name(kHuge, 'n');
  WriteFile("1.plr", PlayerFile(name, 3, 500, 7));
  WriteFile("score.fil", FirstScoreFile());
  WriteFile("end.fil", Lines({name, "1", "2", "3", "x", "Y", "a", "b"}));
  Outcome o = RunProgram("zwscore");
  EXPECT_EQ(o.status, 0) << o.out;
  // Two names of 100 MB go in: the table, the quest records and the lines
  // built from them each hold one.
  ExpectMemoryBelow(o, 5 * 2 * static_cast<long>(kHuge >> 10) + kBaseKb);
  std::string bulletin = ReadFile("score.txt");
  EXPECT_NE(bulletin.find("\r\n" + std::string(20, 'n') + B(9)),
            std::string::npos);
  EXPECT_GT(bulletin.size(),
            2 * kHuge);  // both quest lines show the name whole

  o = RunProgram("zwansi");
  EXPECT_EQ(o.status, 0) << o.out;
  ExpectMemoryBelow(
      o, 3 * static_cast<long>(fs::file_size("score.txt") >> 10) + kBaseKb);
  EXPECT_GT(fs::file_size("score.ans"), 2 * kHuge);
}

TEST(HostileInput, BulletinLineOf100MB) {
  ScopedTempDir dir;
  std::vector<std::string> lines(17, " ");
  lines[0] = std::string(kHuge, 'h');
  WriteFile("score.txt", Lines(lines));
  Outcome o = RunProgram("zwansi");
  EXPECT_EQ(o.status, 0) << o.out;
  ExpectMemoryBelow(o, 3 * static_cast<long>(kHuge >> 10) + kBaseKb);
  EXPECT_LT(fs::file_size("score.ans"), 4096u);  // line 1 is cut to its columns
}

TEST(HostileInput, RosterOfAMillionRecords) {
  ScopedTempDir dir;
  std::string record = "Idle player         01-01-1990";
  std::string roster;
  roster.reserve(record.size() * 1'000'000);
  // (One player who is not idle: a first night that would remove every
  // player stops.)
  roster += "Active player       03-14-2024";
  for (int i = 1; i < 1'000'000; ++i) roster += record;
  WriteFile("user.maz", roster);
  WriteFile("limit.fil", "30\r\n");
  Outcome o = RunProgram("zwdaily");
  EXPECT_EQ(o.status, 0) << o.out;
  ExpectMemoryBelow(o, kBaseKb);
  std::string after = ReadFile("user.maz");
  ASSERT_EQ(after.size(), roster.size());
  EXPECT_EQ(after.substr(0, 30), roster.substr(0, 30));
  EXPECT_EQ(after.substr(30, 30), "None                01-01-1990");
  EXPECT_EQ(after.substr(50 * 30), roster.substr(50 * 30));  // only 50 slots
  EXPECT_EQ(fs::file_size("user.bak"), roster.size());
}

TEST(HostileInput, BinaryGarbageInEveryFile) {
  std::mt19937 random(20261212);
  auto garbage = [&] {
    std::string bytes(random() % 3000, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    // Some of it looks like fields and lines.
    for (size_t i = 0; i < bytes.size(); i += 1 + random() % 9) {
      bytes[i] = "\r\n, \"0123456789.-E&%:\x1a"[random() % 21];
    }
    return bytes;
  };
  for (int round = 0; round < 25; ++round) {
    ScopedTempDir dir;
    for (const char* name : {"1.plr", "2.plr", "17.plr", "score.fil", "end.fil",
                             "daily.fil", "user.maz", "limit.fil"}) {
      WriteFile(name, garbage());
    }
    for (const char* program : {"zwscore", "zwansi", "zwdaily"}) {
      ExpectCleanEnd(RunProgram(program), program + std::to_string(round));
    }
    WriteFile("score.txt", garbage());
    ExpectCleanEnd(RunProgram("zwansi"),
                   "zwansi garbage " + std::to_string(round));
  }
}

TEST(HostileInput, FilesThatAreNotFiles) {
  ScopedTempDir dir;
  WriteFile("score.fil", FirstScoreFile());
  WriteFile("end.fil", Lines({"Bob", "1", "2", "3", "x", "Y", "a", "b"}));
  WriteFile("3.plr", PlayerFile("Real", 1, 10, 1));
  fs::create_directory("1.plr");
  fs::create_symlink("nowhere", "2.plr");
  Outcome o = RunProgram("zwscore");
  EXPECT_EQ(o.status, 0) << o.out;  // not files: empty slots
  EXPECT_EQ(ReadFile("score.fil").substr(0, 6), "Real\r\n");

  // Directories where the programs must create or read files.
  fs::create_directory("user.maz");
  fs::create_directory("limit.fil");
  o = RunProgram("zwdaily");
  ExpectCleanEnd(o, "zwdaily");
  EXPECT_EQ(o.status, 255);
  EXPECT_NE(o.out.find("Path/File access error"), std::string::npos) << o.out;

  fs::create_directory("score.ans");
  o = RunProgram("zwansi");
  EXPECT_EQ(o.status, 255);
  EXPECT_NE(o.out.find("Path/File access error"), std::string::npos) << o.out;
}

}  // namespace
}  // namespace zw::e2e

namespace zw::e2e {
namespace {

// The harness reads both streams of a program as they come: one that fills
// standard error before it writes to standard output is never held.
TEST(Harness, ReadsStandardOutputAndErrorTogether) {
  testing::ScopedTempDir dir;
  Outcome o = RunProgram(
      "zwscore",
      {.wrapper = {"sh", "-c", "head -c 300000 /dev/zero >&2; echo out"}});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "out\n");
  EXPECT_EQ(o.err.size(), 300000u);
}

}  // namespace
}  // namespace zw::e2e
