// What Windows adds to the seam: hidden and system files are not there,
// devices are not files, read-only is the file's attribute.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>

#include "failure.h"
#include "file_services.h"
#include "os.h"
#include "testing.h"

namespace zw {
namespace {

TEST(Win32, HiddenAndSystemFilesAreNotFound) {
  testing::ScopedTempDir dir;
  testing::WriteFile("1.plr", "hidden");
  testing::WriteFile("2.plr", "system");
  ASSERT_TRUE(SetFileAttributesW(L"1.plr", FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesW(L"2.plr", FILE_ATTRIBUTE_SYSTEM));
  testing::FakeOs os;
  Session session(os, "ZWTEST  ", true);
  Files files(session);
  EXPECT_FALSE(files.Exists("1.plr"));
  EXPECT_FALSE(files.Exists("2.PLR"));
  EXPECT_FALSE(files.Exists("*.plr"));
}

TEST(Win32, DevicesAreNotFiles) {
  testing::ScopedTempDir dir;
  for (const char* device : {"NUL", "CON"}) {
    EXPECT_EQ(SystemOs().Open(device, OpenMode::kRead), -kErrNotAFile)
        << device;
  }
}

TEST(Win32, ReadOnlyIsTheAttribute) {
  testing::ScopedTempDir dir;
  testing::WriteFile("score.fil", "keep");
  ASSERT_TRUE(SetFileAttributesW(L"score.fil", FILE_ATTRIBUTE_READONLY));
  FileInfo info;
  ASSERT_EQ(SystemOs().Inspect("score.fil", &info), 0);
  EXPECT_TRUE(info.read_only);
  testing::FakeOs os;
  Session session(os, "ZWTEST  ", true);
  Files files(session);
  try {
    files.OpenForWriting("score.fil", 1);
    ADD_FAILURE();
  } catch (const Failure& f) {
    EXPECT_EQ(f.number, kPathFileAccessError);
  }
  SetFileAttributesW(L"score.fil", FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace zw
