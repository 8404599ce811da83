// The platform seam itself, as every platform must give it.
#include "os.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "testing.h"

namespace zw {
namespace {

TEST(Os, OneRunAtATimeHoldsTheGameDirectory) {
  testing::ScopedTempDir dir;
  Os& os = SystemOs();
  int held = os.LockDirectory();
  ASSERT_GE(held, 0);
  // Another holder, as a second program would be, is refused at once.
  int second = 0;
  std::thread other([&] { second = os.LockDirectory(); });
  other.join();
  EXPECT_EQ(second, -EWOULDBLOCK);
  // The lock belongs to the directory: another one is free.
  testing::ScopedTempDir elsewhere;
  int third = 0;
  std::thread next([&] { third = os.LockDirectory(); });
  next.join();
  EXPECT_GE(third, 0);
}

TEST(Os, CreatedFilesAreNewAndTemporaryNamesUnforeseeable) {
  testing::ScopedTempDir dir;
  Os& os = SystemOs();
  std::string a, b;
  int fa = os.CreateTemporary(false, &a);
  int fb = os.CreateTemporary(true, &b);
  ASSERT_GE(fa, 0);
  ASSERT_GE(fb, 0);
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with(".zw-") && a.ends_with(".tmp")) << a;
  EXPECT_EQ(a.size(), 4u + 12u + 4u);
  os.Close(fa);
  os.Close(fb);
  // A file opened for writing that is missing is created; one that exists
  // keeps its bytes until it is cut.
  int fd = os.Open("new.txt", OpenMode::kWrite);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(os.Write(fd, "abc", 3), 3);
  os.Close(fd);
  fd = os.Open("new.txt", OpenMode::kWrite);
  ASSERT_GE(fd, 0);
  os.Close(fd);
  EXPECT_EQ(testing::ReadFile("new.txt"), "abc");
  EXPECT_EQ(os.Open("missing.txt", OpenMode::kRead), -ENOENT);
}

}  // namespace
}  // namespace zw
