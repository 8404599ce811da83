// What every implementation of Os must do: one suite, run against the POSIX
// implementation natively and the Windows one under wine. Where the
// platforms differ, os_testing.h says so (ThisPlatform) and the cases read
// it; links, which wine cannot make, are scripted over the real system too,
// so that the rules for them hold on every platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <thread>

#include "os.h"
#include "os_testing.h"
#include "own_links.h"
#include "platform_words.h"
#include "testing.h"

namespace zw {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::ThisPlatform;
using testing::WriteFile;

// Opens `path` itself for `access`; the handle is closed at once.
int Judge(Os& os, const std::string& path, Access access, Entry* entry,
          bool create = false) {
  Handle handle;
  return os.OpenEntry(kHere, path, access, create, entry, &handle);
}

std::string ReadAll(Os& os, const Handle& handle) {
  std::string bytes;
  char buf[64];
  for (long n; (n = os.Read(handle, buf, sizeof buf)) > 0;) {
    bytes.append(buf, static_cast<size_t>(n));
  }
  return bytes;
}

TEST(OsContract, RegularFilesOpenForEveryAccess) {
  ScopedTempDir dir;
  Os& os = SystemOs();
  WriteFile("file.txt", "content");
  for (Access access :
       {Access::kLook, Access::kRead, Access::kWrite, Access::kUpdate}) {
    Entry entry;
    Handle handle;
    ASSERT_EQ(os.OpenEntry(kHere, "file.txt", access, false, &entry, &handle),
              0);
    EXPECT_EQ(entry.kind, FileKind::kRegular);
    EXPECT_FALSE(entry.read_only || entry.hidden || entry.system);
    if (access == Access::kLook) {
      EXPECT_FALSE(handle.valid());
      continue;
    }
    ASSERT_TRUE(handle.valid());
    if (access != Access::kWrite) {
      EXPECT_EQ(ReadAll(os, handle), "content");
    }
    EXPECT_EQ(handle.Close(), 0);
    EXPECT_FALSE(handle.valid());
  }
  // Opening for writing never cuts; creating makes a new empty file.
  EXPECT_EQ(ReadFile("file.txt"), "content");
  Entry entry;
  for (Access access : {Access::kLook, Access::kRead, Access::kWrite}) {
    int rc = Judge(os, "missing.txt", access, &entry);
    EXPECT_TRUE(IsError(rc, ENOENT)) << rc;
  }
  int rc = Judge(os, "nodir/missing.txt", Access::kRead, &entry);
  EXPECT_TRUE(IsError(rc, ENOENT)) << rc;
  ASSERT_EQ(Judge(os, "new.txt", Access::kWrite, &entry, /*create=*/true), 0);
  EXPECT_TRUE(fs::exists("new.txt"));
  EXPECT_EQ(fs::file_size("new.txt"), 0u);
  Handle handle;
  ASSERT_EQ(
      os.OpenEntry(kHere, "file.txt", Access::kWrite, true, &entry, &handle),
      0);
  EXPECT_EQ(os.Write(handle, "C", 1), 1);
  EXPECT_EQ(os.Sync(handle), 0);
  EXPECT_EQ(handle.Close(), 0);
  EXPECT_EQ(ReadFile("file.txt"), "Content");
  // A handle that goes closes what it holds.
  {
    Handle held;
    ASSERT_EQ(
        os.OpenEntry(kHere, "file.txt", Access::kRead, false, &entry, &held),
        0);
    Handle moved = std::move(held);
    EXPECT_FALSE(held.valid());
    EXPECT_TRUE(moved.valid());
  }
}

TEST(OsContract, WhatIsNotARegularFileIsOnlyDescribed) {
  ScopedTempDir dir;
  Os& os = SystemOs();
  fs::create_directory("dir");
  struct Case {
    std::string path;
    FileKind kind;
  };
  std::vector<Case> cases = {{"dir", FileKind::kDirectory},
                             {ThisPlatform().null_device, FileKind::kOther}};
  if (ThisPlatform().fifos) {
    testing::MakeFifo("fifo");  // opening it must not wait for a writer
    cases.push_back({"fifo", FileKind::kOther});
  }
  for (const Case& c : cases) {
    for (Access access :
         {Access::kLook, Access::kRead, Access::kWrite, Access::kUpdate}) {
      Entry entry;
      Handle handle;
      EXPECT_EQ(os.OpenEntry(kHere, c.path, access, false, &entry, &handle), 0)
          << c.path;
      EXPECT_EQ(entry.kind, c.kind) << c.path;
      EXPECT_FALSE(handle.valid()) << c.path;
    }
  }
}

TEST(OsContract, TheDosAttributes) {
  ScopedTempDir dir;
  Os& os = SystemOs();
  WriteFile("score.fil", "keep");
  testing::MakeReadOnly("score.fil");
  Entry entry;
  ASSERT_EQ(Judge(os, "score.fil", Access::kLook, &entry), 0);
  EXPECT_TRUE(entry.read_only);
  // Asked for writing, the system opens it or refuses, and says what it is
  // either way: the rule for it is the programs' own (own_links.h).
  for (Access access : {Access::kWrite, Access::kUpdate}) {
    int rc = Judge(os, "score.fil", access, &entry);
    EXPECT_TRUE(rc == 0 || IsError(rc, EACCES) || IsError(rc, EPERM)) << rc;
    EXPECT_TRUE(entry.read_only && entry.kind == FileKind::kRegular);
  }
  // A record file that may not be written is opened for reading; the run
  // refuses its writes (channel.h), whoever runs it.
  FileInfo info;
  Handle handle, in;
  ASSERT_EQ(OpenGameFile(os, "score.fil", Access::kUpdate, false, &info,
                         &handle, &in),
            0);
  EXPECT_TRUE(info.read_only);
  ASSERT_TRUE(handle.valid());
  EXPECT_EQ(ReadAll(os, handle), "keep");
  handle.Close();
  // For writing it is refused by its attribute, not by the system.
  ASSERT_EQ(
      OpenGameFile(os, "score.fil", Access::kWrite, false, &info, &handle, &in),
      0);
  EXPECT_TRUE(info.read_only);
  fs::permissions("score.fil", fs::perms::owner_write, fs::perm_options::add);

  if (!ThisPlatform().dos_attributes) return;  // no hidden or system files
  WriteFile("user.maz", "");
  WriteFile("daily.fil", "");
  testing::MakeHidden("user.maz");
  testing::MakeSystem("daily.fil");
  ASSERT_EQ(Judge(os, "user.maz", Access::kWrite, &entry), 0);
  EXPECT_TRUE(entry.hidden && !entry.system);
  ASSERT_EQ(Judge(os, "daily.fil", Access::kLook, &entry), 0);
  EXPECT_TRUE(entry.system && !entry.hidden);
}

// Whose a link is.
enum class Who { kMine, kOther, kRoot };

// A link: where it is, where it leads, and whose it is.
struct Link {
  const char* name;
  const char* target;  // ABSOLUTE/ stands for the test's folder
  Who who;
};

struct LinkCase {
  const char* what;
  std::vector<Link> links;
  const char* open;
  int error;             // the error kind OpenGameFile ends with, or 0
  const char* leads_to;  // where it leads when it opens
  bool scripted_only = false;
};

std::vector<LinkCase> LinkCases() {
  constexpr Who kMine = Who::kMine, kOther = Who::kOther, kRoot = Who::kRoot;
  std::vector<Link> long_chain;
  for (int i = 1; i <= 9; ++i) {
    static const char* kNames[] = {"l1", "l2", "l3", "l4", "l5",
                                   "l6", "l7", "l8", "l9", "file.txt"};
    long_chain.push_back({kNames[i - 1], kNames[i], kMine});
  }
  return {
      {"an own link", {{"a", "file.txt", kMine}}, "a", 0, "file.txt"},
      {"a link of another user",
       {{"a", "file.txt", kOther}},
       "a",
       kErrForeignLink,
       nullptr},
      // (Where the suite runs as root, root's link is the running user's.)
      {"a link of root at the game name",
       {{"a", "file.txt", kRoot}},
       "a",
       kErrForeignLink,
       nullptr,
       /*scripted_only=*/true},
      {"a chain of own links",
       {{"a", "b", kMine}, {"b", "file.txt", kMine}},
       "a",
       0,
       "file.txt"},
      {"a foreign link in the middle of an own chain",
       {{"a", "b", kMine}, {"b", "c", kOther}, {"c", "file.txt", kMine}},
       "a",
       kErrForeignLink,
       nullptr},
      {"an own link to a foreign one",
       {{"a", "b", kMine}, {"b", "file.txt", kOther}},
       "a",
       kErrForeignLink,
       nullptr},
      {"an own link to one of root",
       {{"a", "b", kMine}, {"b", "file.txt", kRoot}},
       "a",
       0,
       "file.txt"},
      {"an own link into a folder",
       {{"a", "dir/file.txt", kMine}},
       "a",
       0,
       "dir/file.txt"},
      {"an absolute own link",
       {{"a", "ABSOLUTE/dir/file.txt", kMine}},
       "a",
       0,
       "dir/file.txt"},
      {"a folder on the way that is a link of another user",
       {{"a", "b/file.txt", kMine}, {"b", "dir", kOther}},
       "a",
       kErrForeignLink,
       nullptr},
      {"a folder on the way that is an own link",
       {{"a", "b/file.txt", kMine}, {"b", "dir", kMine}},
       "a",
       0,
       "dir/file.txt"},
      {"a folder on the way that is a link of root",
       {{"a", "b/file.txt", kMine}, {"b", "dir", kRoot}},
       "a",
       0,
       "dir/file.txt"},
      {"a file on the way",
       {{"a", "file.txt/x", kMine}},
       "a",
       ENOTDIR,
       nullptr},
      {"an own link that leads nowhere",
       {{"a", "missing.txt", kMine}},
       "a",
       ENOENT,
       nullptr},
      {"an own link to a directory",
       {{"a", "dir", kMine}},
       "a",
       EISDIR,
       nullptr},
      {"an own link to the null device",
       {{"a", "NULL_DEVICE", kMine}},
       "a",
       kErrNotAFile,
       nullptr},
      {"nine own links", long_chain, "l1", ELOOP, nullptr},
      {"a loop of own links",
       {{"a", "b", kMine}, {"b", "a", kMine}},
       "a",
       ELOOP,
       nullptr},
  };
}

// Runs every link case on links made by `make` (real or scripted) over the
// system `os`.
void CheckLinkCases(
    Os& os, const std::function<void(const Link&, const std::string&)>& make,
    bool scripted) {
  for (const LinkCase& c : LinkCases()) {
    if (c.scripted_only && !scripted) continue;
    ScopedTempDir dir;
    WriteFile("file.txt", "content");
    fs::create_directory("dir");
    WriteFile("dir/file.txt", "content");
    for (const Link& link : c.links) {
      std::string target = link.target;
      if (target == "NULL_DEVICE") target = ThisPlatform().null_device;
      if (target.starts_with("ABSOLUTE/")) {
        target = fs::current_path().generic_string() + target.substr(8);
      }
      make(link, target);
    }
    FileInfo info;
    Handle handle, in;
    int rc =
        OpenGameFile(os, c.open, Access::kRead, false, &info, &handle, &in);
    if (c.error != 0) {
      EXPECT_TRUE(IsError(rc, c.error)) << c.what << ": " << rc;
      EXPECT_FALSE(handle.valid()) << c.what;
      continue;
    }
    ASSERT_EQ(rc, 0) << c.what;
    EXPECT_TRUE(fs::equivalent(info.path, c.leads_to))
        << c.what << ": " << info.path;
    EXPECT_EQ(ReadAll(os, handle), "content") << c.what;
  }
  // Creating through an own link that leads nowhere makes its target.
  ScopedTempDir dir;
  fs::create_directory("dir");
  make({"a", "dir/made.txt", Who::kMine}, "dir/made.txt");
  FileInfo info;
  Handle handle, in;
  ASSERT_EQ(OpenGameFile(os, "a", Access::kWrite, true, &info, &handle, &in),
            0);
  EXPECT_TRUE(handle.valid());
  // The folder of the target, for a file beside it.
  EXPECT_TRUE(in.valid() && !in.IsCurrentDirectory());
  EXPECT_EQ(info.path, "dir/made.txt");
  EXPECT_EQ(info.name, "made.txt");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("dir/made.txt")));
}

TEST(OsContract, LinksAreFollowedByTheirOwnersRules_Scripted) {
  testing::FakeOs os;
  CheckLinkCases(
      os,
      [&](const Link& link, const std::string& target) {
        os.links[link.name] = {target, link.who == Who::kMine,
                               link.who == Who::kRoot};
      },
      /*scripted=*/true);
}

TEST(OsContract, LinksAreFollowedByTheirOwnersRules_Real) {
  if (!ThisPlatform().links) {
    GTEST_SKIP() << ThisPlatform().name << ": the suite cannot make links";
  }
  CheckLinkCases(
      SystemOs(),
      [](const Link& link, const std::string& target) {
        testing::MakeLink(target, link.name,
                          link.who == Who::kMine ? testing::LinkOwner::kMe
                          : link.who == Who::kRoot
                              ? testing::LinkOwner::kRoot
                              : testing::LinkOwner::kOther);
      },
      /*scripted=*/false);
}

TEST(OsContract, TemporaryFilesAreNewUnforeseeableAndPrivate) {
  ScopedTempDir dir;
  Os& os = SystemOs();
  fs::create_directory("sub");
  Entry entry;
  Handle sub;
  ASSERT_EQ(os.OpenEntry(kHere, "sub", Access::kDirectory, false, &entry, &sub),
            0);
  ASSERT_TRUE(sub.valid());
  std::string a, b;
  Handle fa, fb;
  ASSERT_EQ(os.CreateTemporary(kHere, &a, &fa), 0);
  ASSERT_EQ(os.CreateTemporary(sub, &b, &fb), 0);
  ASSERT_TRUE(fa.valid() && fb.valid());
  EXPECT_TRUE(a.starts_with(".zw-") && a.ends_with(".tmp")) << a;
  EXPECT_EQ(a.size(), 4u + 12u + 4u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(fs::exists(a) && fs::exists("sub/" + b));
  // Private from the start, before any byte is written.
  EXPECT_TRUE(testing::IsPrivate(a));
  EXPECT_TRUE(testing::IsPrivate("sub/" + b));
  // Given a name in the directory it was made in, on its handle.
  EXPECT_EQ(fb.Close(), 0);
  EXPECT_EQ(os.Rename(sub, b, sub, "made.txt", /*replace=*/false), 0);
  EXPECT_EQ(os.SyncDirectory(sub), 0);
  EXPECT_TRUE(fs::exists("sub/made.txt"));
  EXPECT_EQ(os.Write(fa, "new", 3), 3);
  EXPECT_EQ(os.SetAccess(fa, nullptr), 0);
  EXPECT_TRUE(testing::HasNewFileAccess(a));
  EXPECT_FALSE(testing::IsPrivate(a));
}

TEST(OsContract, AFileThatTakesAnothersPlaceKeepsItsAccess) {
  ScopedTempDir dir;
  Os& os = SystemOs();
  auto access_of = [&](const std::string& path) {
    Entry entry;
    EXPECT_EQ(Judge(os, path, Access::kLook, &entry), 0) << path;
    return entry;
  };
  WriteFile("old.txt", "old");
  std::string temporary;
  Handle handle;
  ASSERT_EQ(os.CreateTemporary(kHere, &temporary, &handle), 0);
  if (!ThisPlatform().owners) {
    // The rights the directory passes on, whatever the file replaced.
    Entry old = access_of("old.txt");
    EXPECT_EQ(os.SetAccess(handle, &old), 0);
    EXPECT_TRUE(testing::HasNewFileAccess(temporary));
    return;
  }
  // A run as root keeps owner, group and mode, whoever's the file was.
  testing::OtherUser other = testing::TheOtherUser();
  testing::ChangeOwner("old.txt", other.user, other.second_group);
  fs::permissions("old.txt", fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read);
  Entry old = access_of("old.txt");
  EXPECT_EQ(os.SetAccess(handle, &old), 0);
  Entry now = access_of(temporary);
  EXPECT_EQ(now.owner, other.user);
  EXPECT_EQ(now.group, other.second_group);
  EXPECT_EQ(now.mode, 0640u);
  handle.Close();

  // Any other user keeps the group and mode of a file of its own; takes a
  // new file's of anyone else's; and cannot keep a group it is not in.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fs::permissions(".", fs::perms::all);
  WriteFile("root.txt", "root's");
  WriteFile("wrong.txt", "another group");
  testing::ChangeOwner("wrong.txt", other.user, 0);
  auto as_the_other_user = [&] {
    testing::BecomeTheOtherUser();
    Entry mine = access_of("old.txt");
    Entry roots = access_of("root.txt");
    Entry wrong = access_of("wrong.txt");
    std::string a, b, c;
    Handle ha, hb, hc;
    os.CreateTemporary(kHere, &a, &ha);
    os.CreateTemporary(kHere, &b, &hb);
    os.CreateTemporary(kHere, &c, &hc);
    if (os.SetAccess(ha, &mine) != 0 || os.SetAccess(hb, &roots) != 0) {
      std::_Exit(1);
    }
    Entry kept = access_of(a);
    Entry fresh = access_of(b);
    if (kept.group != other.second_group || kept.mode != 0640) std::_Exit(2);
    if (fresh.group != other.group || !testing::HasNewFileAccess(b)) {
      std::_Exit(3);
    }
    std::_Exit(IsError(os.SetAccess(hc, &wrong), EPERM) ? 0 : 4);
  };
  EXPECT_EXIT(as_the_other_user(), ::testing::ExitedWithCode(0), "");
}

TEST(OsContract, RenameReplacesInOneStepAndRemoveTakesTheEntryItself) {
  ScopedTempDir dir;
  Os& os = SystemOs();
  WriteFile("new.txt", "new");
  WriteFile("old.txt", "old");
  // Without replacing, what stands at the name stays.
  int rc = os.Rename(kHere, "new.txt", kHere, "old.txt", /*replace=*/false);
  EXPECT_TRUE(IsError(rc, EEXIST)) << rc;
  EXPECT_EQ(ReadFile("old.txt"), "old");
  EXPECT_EQ(os.Rename(kHere, "new.txt", kHere, "old.txt", /*replace=*/true), 0);
  EXPECT_EQ(ReadFile("old.txt"), "new");
  EXPECT_FALSE(fs::exists("new.txt"));
  EXPECT_EQ(os.SyncDirectory(kHere), 0);
  std::vector<std::string> names;
  ASSERT_EQ(os.ListDirectory(
                kHere, [&](std::string_view n) { names.emplace_back(n); }),
            0);
  EXPECT_EQ(names, std::vector<std::string>{"old.txt"});
  EXPECT_EQ(os.Remove(kHere, "old.txt"), 0);
  rc = os.Remove(kHere, "old.txt");
  EXPECT_TRUE(IsError(rc, ENOENT)) << rc;
  if (ThisPlatform().links) {
    WriteFile("target.txt", "kept");
    testing::MakeLink("target.txt", "link.txt", testing::LinkOwner::kOther);
    EXPECT_EQ(os.Remove(kHere, "link.txt"), 0);
    EXPECT_EQ(ReadFile("target.txt"), "kept");
  }
}

// A copy takes the original's bytes and time, never rights the run did
// not decide: a kept copy is the running user's alone, a restored one has
// the read and write bits it is given (and, for root, the owner and group),
// never a set-id, sticky or execute bit.
TEST(OsContract, ACopyTakesTheOriginalsTimeButNoRightsOfItsOwn) {
  ScopedTempDir dir;
  Os& os = SystemOs();
  WriteFile("original.txt", "kept");
  fs::last_write_time("original.txt", fs::last_write_time("original.txt") -
                                          std::chrono::hours(50));
  Entry original;
  Handle none;
  ASSERT_EQ(os.OpenEntry(kHere, "original.txt", Access::kLook, false, &original,
                         &none),
            0);
  for (bool restored : {false, true}) {
    std::string name;
    Handle file;
    ASSERT_EQ(os.CreateTemporary(kHere, &name, &file), 0);
    EXPECT_EQ(os.Write(file, "kept", 4), 4);
    CopyAccess access;
    access.modified = original.modified;
    access.restored = restored;
    access.mode = 06777;
    access.owner =
        testing::ThisPlatform().owners ? testing::TheOtherUser().user : 0;
    access.group =
        testing::ThisPlatform().owners ? testing::TheOtherUser().group : 0;
    EXPECT_EQ(os.SetCopyAccess(file, access), 0);
    EXPECT_EQ(file.Close(), 0);
    Entry copy;
    ASSERT_EQ(os.OpenEntry(kHere, name, Access::kLook, false, &copy, &none), 0);
    // To the second: Windows keeps times to 100 ns, file systems to less.
    EXPECT_EQ(copy.modified / 1000000000, original.modified / 1000000000);
    if (ThisPlatform().owners) {
      EXPECT_EQ(copy.mode, restored ? 0666u : 0600u) << restored;
      // The suite runs as root, whose restored copies get the owner.
      EXPECT_EQ(copy.owner, restored ? access.owner : 0u) << restored;
      EXPECT_EQ(copy.group, restored ? access.group : 0u) << restored;
    } else if (restored) {
      EXPECT_TRUE(testing::HasNewFileAccess(name));
    } else {
      EXPECT_TRUE(testing::IsPrivate(name));
    }
  }
}

// The folders that keep removed players are private from the start, or
// made so; whether anyone else may change a folder, and whether one lies
// inside another, are facts the seam tells.
TEST(OsContract, FoldersAreMadePrivateAndJudgedForOthers) {
  ScopedTempDir dir;
  Os& os = SystemOs();
  fs::create_directory("outside");
  fs::create_directory("outside/game");
  fs::current_path("outside/game");
  ASSERT_EQ(os.MakeDirectory(kHere, "kept"), 0);
  EXPECT_TRUE(testing::IsPrivateFolder("kept"));
  Entry entry;
  Handle kept, up;
  ASSERT_EQ(
      os.OpenEntry(kHere, "kept", Access::kDirectory, false, &entry, &kept), 0);
  EXPECT_TRUE(entry.stable_ids);
  ASSERT_EQ(os.MakeDirectory(kept, "night"), 0);
  EXPECT_TRUE(testing::IsPrivateFolder("kept/night"));
  bool others = true;
  ASSERT_EQ(os.OthersMayChange(kept, &others), 0);
  EXPECT_FALSE(others);
  if (ThisPlatform().rights_follow_changes) {
    testing::LetEveryoneChange("kept");
    ASSERT_EQ(os.OthersMayChange(kept, &others), 0);
    EXPECT_TRUE(others);
    EXPECT_FALSE(testing::IsPrivateFolder("kept"));
  }
  ASSERT_EQ(os.MakePrivate(kept), 0);
  EXPECT_TRUE(testing::IsPrivateFolder("kept"));
  ASSERT_EQ(os.OthersMayChange(kept, &others), 0);
  EXPECT_FALSE(others);
  // Inside: itself and what lies below it, never what lies above or
  // beside.
  ASSERT_EQ(os.OpenEntry(kHere, "..", Access::kDirectory, false, &entry, &up),
            0);
  EXPECT_EQ(os.Inside(kept, kHere), 1);
  EXPECT_EQ(os.Inside(kHere, kHere), 1);
  EXPECT_EQ(os.Inside(kHere, kept), 0);
  EXPECT_EQ(os.Inside(up, kHere), 0);
  EXPECT_EQ(os.Inside(kHere, up), 1);
  // An empty folder is removed; one that holds anything is not.
  EXPECT_EQ(os.Remove(kept, "night"), 0);
  EXPECT_FALSE(fs::exists("kept/night"));
  WriteFile("kept/file.txt", "x");
  EXPECT_LT(os.Remove(kHere, "kept"), 0);
  EXPECT_TRUE(fs::exists("kept/file.txt"));
  kept.Close();
  up.Close();
  fs::current_path(dir.path());
}

// A file opened to be moved is given its second name through its handle:
// the file that was opened, whatever stands at its name meanwhile. Where
// the platform removes a file by its handle, its name goes the same way.
TEST(OsContract, AFileOpenedToMoveIsNamedThroughItsHandle) {
  ScopedTempDir dir;
  Os& os = SystemOs();
  WriteFile("player.txt", "the judged file");
  fs::create_directory("kept");
  Entry judged, entry, there;
  Handle file, kept, none;
  ASSERT_EQ(
      os.OpenEntry(kHere, "player.txt", Access::kMove, false, &judged, &file),
      0);
  ASSERT_TRUE(file.valid());
  ASSERT_EQ(
      os.OpenEntry(kHere, "kept", Access::kDirectory, false, &entry, &kept), 0);
  // Another user puts another file at the name, the one opened elsewhere.
  fs::rename("player.txt", "elsewhere.txt");
  WriteFile("player.txt", "the forgery");
  int linked = os.LinkOpened(file, kept, "player.txt");
  if (!ThisPlatform().links_the_handle) {
    // Never the forgery: the name it got is taken back.
    EXPECT_TRUE(IsError(linked, ENOTSUP)) << linked;
    EXPECT_FALSE(fs::exists("kept/player.txt"));
    file.Close();
    fs::remove("player.txt");
    fs::rename("elsewhere.txt", "player.txt");
    ASSERT_EQ(
        os.OpenEntry(kHere, "player.txt", Access::kMove, false, &judged, &file),
        0);
    linked = os.LinkOpened(file, kept, "player.txt");
  }
  ASSERT_EQ(linked, 0);
  ASSERT_EQ(
      os.OpenEntry(kept, "player.txt", Access::kLook, false, &there, &none), 0);
  EXPECT_EQ(there.id, judged.id);
  EXPECT_EQ(there.volume, judged.volume);
  EXPECT_TRUE(IsError(os.LinkOpened(file, kept, "player.txt"), EEXIST));
  // (Windows lets no one else read a file open to be deleted.)
  file.Close();
  EXPECT_EQ(ReadFile("kept/player.txt"), "the judged file");
  // By the handle: the file opened, never the name's new file.
  ASSERT_EQ(
      os.OpenEntry(kept, "player.txt", Access::kMove, false, &judged, &file),
      0);
  int rc = os.RemoveOpened(file);
  if (ThisPlatform().removes_by_handle) {
    EXPECT_EQ(rc, 0);
    file.Close();
    EXPECT_FALSE(fs::exists("kept/player.txt"));
  } else {
    EXPECT_TRUE(IsError(rc, ENOTSUP)) << rc;
    file.Close();
    EXPECT_TRUE(fs::exists("kept/player.txt"));
  }
  if (ThisPlatform().links_the_handle) {
    EXPECT_EQ(ReadFile("player.txt"), "the forgery");
  }
  // A file that has no name left is given none. (On Windows a file deleted
  // while it is open keeps its name until it is closed.)
  if (!ThisPlatform().removes_by_handle) {
    WriteFile("nameless.txt", "x");
    ASSERT_EQ(os.OpenEntry(kHere, "nameless.txt", Access::kMove, false, &judged,
                           &file),
              0);
    fs::remove("nameless.txt");
    EXPECT_LT(os.LinkOpened(file, kept, "gone.txt"), 0);
    file.Close();
    EXPECT_FALSE(fs::exists("kept/gone.txt"));
  }
  // Names no one can have chosen in advance.
  std::string a, b;
  ASSERT_EQ(os.RandomName(&a), 0);
  ASSERT_EQ(os.RandomName(&b), 0);
  EXPECT_EQ(a.size(), 12u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"),
            std::string::npos);
}

TEST(OsContract, AChangeIsAskedAboutWithoutBeingMade) {
  ScopedTempDir dir;
  Os& os = SystemOs();
  fs::create_directory("sub");
  WriteFile("file.txt", "here");
  WriteFile("sub/file.txt", "there");
  Entry entry;
  Handle sub;
  ASSERT_EQ(os.OpenEntry(kHere, "sub", Access::kDirectory, false, &entry, &sub),
            0);
  // Here and in a directory open on a handle, of a file and of no file.
  for (const Handle* d : std::initializer_list<const Handle*>{&kHere, &sub}) {
    for (EntryChange change :
         {EntryChange::kCreate, EntryChange::kReplace, EntryChange::kDelete}) {
      for (const char* name : {"file.txt", "missing.txt"}) {
        EXPECT_EQ(os.MayChange(*d, name, change), 0)
            << d->id() << " " << static_cast<int>(change) << " " << name;
      }
    }
  }
  sub.Close();
  EXPECT_EQ(ReadFile("file.txt"), "here");
  EXPECT_EQ(ReadFile("sub/file.txt"), "there");
  EXPECT_FALSE(fs::exists("missing.txt") || fs::exists("sub/missing.txt"));
}

TEST(OsContract, FoldersAreMadeOnceAndFilesMoveBetweenThem) {
  ScopedTempDir dir;
  Os& os = SystemOs();
  WriteFile("file.txt", "moved");
  EXPECT_EQ(os.MakeDirectory(kHere, "kept"), 0);
  EXPECT_TRUE(IsError(os.MakeDirectory(kHere, "kept"), EEXIST));
  Entry here, kept;
  Handle h, k;
  ASSERT_EQ(os.OpenEntry(kHere, ".", Access::kDirectory, false, &here, &h), 0);
  ASSERT_EQ(os.OpenEntry(kHere, "kept", Access::kDirectory, false, &kept, &k),
            0);
  // One mount: a rename or a link moves a file between them.
  EXPECT_EQ(kept.volume, here.volume);
  EXPECT_EQ(kept.mount, here.mount);
  EXPECT_EQ(os.MakeDirectory(k, "night"), 0);
  EXPECT_TRUE(fs::is_directory("kept/night"));
  EXPECT_EQ(os.Rename(kHere, "file.txt", k, "file.txt", /*replace=*/false), 0);
  EXPECT_EQ(os.SyncDirectory(k), 0);
  EXPECT_EQ(ReadFile("kept/file.txt"), "moved");
  EXPECT_EQ(os.Rename(k, "file.txt", kHere, "back.txt", /*replace=*/false), 0);
  EXPECT_EQ(ReadFile("back.txt"), "moved");
  // A second name is the same file; it never replaces.
  Entry first, second;
  Handle none;
  ASSERT_EQ(os.Link(kHere, "back.txt", k, "linked.txt"), 0);
  ASSERT_EQ(
      os.OpenEntry(kHere, "back.txt", Access::kLook, false, &first, &none), 0);
  ASSERT_EQ(os.OpenEntry(k, "linked.txt", Access::kLook, false, &second, &none),
            0);
  EXPECT_EQ(first.id, second.id);
  EXPECT_EQ(first.volume, second.volume);
  EXPECT_EQ(second.names, 2u);
  WriteFile("other.txt", "other");
  EXPECT_TRUE(IsError(os.Link(kHere, "other.txt", k, "linked.txt"), EEXIST));
  EXPECT_EQ(ReadFile("kept/linked.txt"), "moved");
  ASSERT_EQ(
      os.OpenEntry(kHere, "other.txt", Access::kLook, false, &second, &none),
      0);
  EXPECT_NE(first.id, second.id);
  EXPECT_EQ(os.Remove(k, "linked.txt"), 0);
  // The names of a directory, listed on its handle.
  std::vector<std::string> names;
  ASSERT_EQ(
      os.ListDirectory(k, [&](std::string_view n) { names.emplace_back(n); }),
      0);
  EXPECT_EQ(names, std::vector<std::string>{"night"});
}

TEST(OsContract, OneRunAtATimeHoldsTheGameDirectoryWhateverItsPath) {
  ScopedTempDir dir;
  Os& os = SystemOs();
  ASSERT_EQ(os.LockDirectory(), 0);
  // Another holder, as a second program would be, is refused at once; also
  // when it reaches the directory by another path.
  auto lock_elsewhere = [&](const fs::path& where) {
    int rc = 0;
    std::thread other([&] {
      fs::path back = fs::current_path();
      fs::current_path(where);
      rc = os.LockDirectory();
      fs::current_path(back);
    });
    other.join();
    return rc;
  };
  int rc = lock_elsewhere(fs::current_path());
  EXPECT_TRUE(IsError(rc, EWOULDBLOCK)) << rc;
  fs::path second = testing::SecondPathToCurrentDirectory();
  rc = lock_elsewhere(second);
  EXPECT_TRUE(IsError(rc, EWOULDBLOCK)) << second << " " << rc;
  // The lock belongs to the directory: another one is free.
  fs::create_directory("elsewhere");
  EXPECT_EQ(lock_elsewhere(fs::current_path() / "elsewhere"), 0);
}

TEST(OsContract, ABreakEndsTheProcessWithItsOwnStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const testing::BreakEvent& event : testing::BreakEvents()) {
    EXPECT_EXIT(
        {
          Os& os = SystemOs();
          os.WatchBreaks();
          testing::DeliverBreak(event);
          int signal = 0;
          for (int i = 0; i < 500 && signal == 0; ++i) {
            signal = os.TakeBreak();
            if (signal == 0)
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          if (signal != event.signal) std::_Exit(1);
          os.EndByBreak(signal);
          std::_Exit(2);
        },
        testing::EndedByBreak(event.signal), "")
        << event.name;
  }
}

TEST(OsContract, WithoutBreakChecksABreakEndsTheProcessAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const testing::BreakEvent& event : testing::BreakEvents()) {
    EXPECT_EXIT(
        {
          SystemOs().EndOnBreaks();
          testing::DeliverBreak(event);
          std::this_thread::sleep_for(std::chrono::seconds(5));
          std::_Exit(1);
        },
        testing::EndedByBreak(event.signal), "")
        << event.name;
  }
}

TEST(OsContract, ClosedStandardHandlesTakeNoGameFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  EXPECT_EXIT(
      {
        testing::CloseStandardHandles();
        Os& os = SystemOs();
        os.PrepareProcess();
        Entry entry;
        Handle handle;
        if (os.OpenEntry(kHere, "score.txt", Access::kWrite, true, &entry,
                         &handle) != 0) {
          std::_Exit(1);
        }
        // The console goes nowhere, and never into a game file.
        if (os.ConsoleWrite("console\n") != 0) std::_Exit(2);
        if (os.ErrorWrite("error\n") != 0) std::_Exit(3);
        os.Write(handle, "file", 4);
        handle.Close();
        std::_Exit(ReadFile("score.txt") == "file" ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(OsContract, ErrorsAreInTheSystemsOwnWords) {
  ScopedTempDir dir;
  Os& os = SystemOs();
  Entry entry;
  int rc = Judge(os, "missing.txt", Access::kRead, &entry);
  ASSERT_TRUE(IsError(rc, ENOENT));
  EXPECT_EQ(os.ErrorText(-rc), testing::TextOfMissingFile());
  EXPECT_EQ(os.ErrorText(rc), testing::TextOfMissingFile());
}

TEST(OsContract, OwnersAndTheWorkingDirectoryAreNamed) {
  ScopedTempDir dir;
  Os& os = SystemOs();
  WriteFile("mine.txt", "");
  Ownership owners;
  ASSERT_EQ(os.OwnerOf("mine.txt", &owners), 0);
  EXPECT_TRUE(owners.mine);
  EXPECT_FALSE(owners.owner.empty());
  EXPECT_EQ(owners.owner, owners.user);
  EXPECT_TRUE(IsError(os.OwnerOf("missing.txt", &owners), ENOENT));
  EXPECT_TRUE(fs::equivalent(os.WorkingDirectory(), fs::current_path()))
      << os.WorkingDirectory();
}

TEST(OsContract, HelpNamesThisPlatformsWays) {
  const PlatformWords& words = ThisPlatformWords();
  EXPECT_EQ(words.help_switch, ThisPlatform().help_switch);
  EXPECT_NE(words.break_help.find(ThisPlatform().break_word), std::string::npos)
      << words.break_help;
  EXPECT_NE(words.break_help.find("130"), std::string::npos);
  EXPECT_NE(words.break_help.find("143"), std::string::npos);
  EXPECT_NE(words.lock_help.find(ThisPlatform().lock_word), std::string::npos)
      << words.lock_help;
  EXPECT_NE(words.read_only.find(ThisPlatform().read_only_word),
            std::string::npos)
      << words.read_only;
  EXPECT_EQ(words.separator, ThisPlatform().separator);
}

TEST(OsContract, TheArgumentsAreThoseTheProcessWasStartedWith) {
  testing::MainArguments main = testing::ArgumentsOfMain();
  ASSERT_GE(main.argc, 1);
  std::vector<std::string> args = SystemOs().Arguments(main.argc, main.argv);
  ASSERT_EQ(args.size(), static_cast<size_t>(main.argc - 1));
  for (size_t i = 0; i < args.size(); ++i) {
    std::string given = main.argv[i + 1];
    // Arguments of ASCII alone are the same in any code page.
    bool ascii = std::all_of(given.begin(), given.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x80;
    });
    if (ascii) {
      EXPECT_EQ(args[i], given);
    }
  }
}

TEST(OsContract, TextsForTheConsole) {
  Os& os = SystemOs();
  EXPECT_EQ(os.ConsoleText("zwdaily: kept/2024-03-15: not a folder"),
            "zwdaily: kept/2024-03-15: not a folder");
  // Six letters that a console of UTF-8 shows as they are, one of another
  // code page with a byte each, or "?" where it has none.
  const std::string kPlayers =
      "\xd0\x98\xd0\xb3\xd1\x80\xd0\xbe\xd0\xba\xd0\xb8";
  std::string shown = os.ConsoleText(kPlayers);
  EXPECT_TRUE(shown == kPlayers || shown.size() == 6) << shown;
}

}  // namespace
}  // namespace zw
