/*
 * Tests field padding and the record services of Files on a fake OS in a fresh directory: reading
 * past the end, lengthening by writes, bad record numbers and lengths, and rosters that may only
 * be read.
 */
#include "record_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "failure.h"
#include "file_services.h"
#include "testing.h"

namespace zw {
namespace {

using testing::FailureOf;
using testing::FakeOs;
using testing::ReadFile;
using testing::ScopedTempDir;
namespace fs = std::filesystem;

TEST(RecordFile, FieldsArePaddedAndTakenWhole) {
  char record[30];
  // The two fields lie side by side in one 30-byte buffer, 20 bytes of name then 10 bytes of date.
  std::span<char> name(record, 20), date(record + 20, 10);
  PutField("None", name);
  // "None" fills 4 of the 20 bytes; 16 blanks follow.
  EXPECT_EQ(TakeField(name), "None" + std::string(16, ' '));
  PutField("ABCDEFGHIJKLMNOPQRSTUVWXY", name);
  // A 25-letter text is cut to the field's 20.
  EXPECT_EQ(TakeField(name), "ABCDEFGHIJKLMNOPQRST");
  PutField("", date);
  EXPECT_EQ(TakeField(date), std::string(10, ' '));
  PutField("03-01-2024", date);
  // Two bytes at offset 23 are the fourth and fifth characters of the date field.
  EXPECT_EQ(TakeField(std::span<const char>(record + 23, 2)), "01");
}

class RecordFileTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_;
  FakeOs os_;
  Session session_{os_, true};
  Files files_{session_};
};

TEST_F(RecordFileTest, ReadsPastTheEndAsZerosAndWritesLengthen) {
  files_.OpenRecordFile("user.maz", 1, 30);
  char buf[30];
  files_.ReadRecord(1, 1, buf);
  // Record 1 of the new, empty file reads as 30 zero bytes.
  EXPECT_EQ(std::string(buf, 30), std::string(30, '\0'));
  PutField("None", std::span<char>(buf, 20));
  PutField("01-02-2026", std::span<char>(buf + 20, 10));
  for (long n = 1; n <= 50; ++n) files_.WriteRecord(1, n, buf);
  files_.Close(1);
  // 50 records of 30 bytes make 1500 bytes, with no line ends.
  EXPECT_EQ(fs::file_size("user.maz"), 1500u);
  EXPECT_EQ(ReadFile("user.maz").find('\r'), std::string::npos);

  // The name given in capitals reaches the same file, which grows to 51 records, 1530 bytes.
  files_.OpenRecordFile("USER.MAZ", 1, 30);
  files_.WriteRecord(1, 51, buf);
  files_.ReadRecord(1, 50, buf);
  EXPECT_EQ(std::string(buf, 4), "None");
  files_.Close(1);
  EXPECT_EQ(fs::file_size("user.maz"), 1530u);
}

TEST_F(RecordFileTest, Failures) {
  char buf[31] = {};
  // Record length 0 is refused when the file is opened.
  EXPECT_EQ(FailureOf([&] { files_.OpenRecordFile("user.maz", 1, 0); }),
            kIllegalFunctionCall);
  files_.OpenRecordFile("user.maz", 1, 30);
  // Record numbers start at 1, so 0 is refused; a 31-byte buffer for a 30-byte record is a bad
  // record length; 100000000 is refused as a record number for a write.
  EXPECT_EQ(
      FailureOf([&] { files_.ReadRecord(1, 0, std::span<char>(buf, 30)); }),
      kBadRecordNumber);
  EXPECT_EQ(
      FailureOf([&] { files_.ReadRecord(1, 1, std::span<char>(buf, 31)); }),
      kBadRecordLength);
  EXPECT_EQ(FailureOf([&] {
              files_.WriteRecord(1, 100000000, std::span<char>(buf, 30));
            }),
            kBadRecordNumber);
  files_.Close(1);
  // A roster that may not be written is refused before a record is read;
  // looked at only, its writes are refused.
  testing::MakeReadOnly("user.maz");
  EXPECT_EQ(FailureOf([&] { files_.OpenRecordFile("user.maz", 1, 30); }),
            kPathFileAccessError);
  files_.OpenRecordFile("user.maz", 1, 30, /*look_only=*/true);
  files_.ReadRecord(1, 1, std::span<char>(buf, 30));
  EXPECT_EQ(
      FailureOf([&] { files_.WriteRecord(1, 1, std::span<char>(buf, 30)); }),
      kPathFileAccessError);
}

}  // namespace
}  // namespace zw
