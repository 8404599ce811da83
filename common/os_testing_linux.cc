// The contract suite's view of a POSIX platform.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "os.h"
#include "os_testing.h"
#include "testing.h"

namespace zw::testing {

namespace fs = std::filesystem;

// A user the tests make links for: daemon, present on every Debian system.
constexpr uid_t kOtherUser = 1;

const Platform& ThisPlatform() {
  // Built once on first use. Fields not set here keep their defaults: rights_follow_changes and
  // links_the_handle are both true.
  static const Platform platform = [] {
    Platform p;
    p.name = "POSIX";
    p.links = true;
    p.fifos = true;
    p.dos_attributes = false;
    p.owners = true;
    p.null_device = "/dev/null";
    p.help_switch = "";
    p.break_word = "SIGINT";
    p.lock_word = "lslocks";
    p.read_only_word = "read-only";
    p.separator = '/';
    p.removes_by_handle = false;
    return p;
  }();
  return platform;
}

std::vector<BreakEvent> BreakEvents() {
  return {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}};
}

// raise sends the signal to the calling thread. OnBreak has then stored it for TakeBreak.
void DeliverBreak(const BreakEvent& event) { ::raise(event.signal); }

std::function<bool(int)> EndedByBreak(int signal) {
  // A shell reports a process killed by a signal as 128 + that signal.
  return ::testing::KilledBySignal(signal);
}

void CloseStandardHandles() {
  for (int fd = 0; fd <= 2; ++fd) ::close(fd);
}

// Reached only where dos_attributes is true, which it is not here, so a call records a failure and
// goes on.
void MakeHidden(const fs::path&) { ADD_FAILURE() << "no hidden files here"; }
void MakeSystem(const fs::path&) { ADD_FAILURE() << "no system files here"; }

void MakeFifo(const fs::path& path) {
  // 0644 is further reduced by the umask. ASSERT_EQ returns from this void function on failure.
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << std::strerror(errno);
}

void MakeLink(const fs::path& target, const fs::path& name, LinkOwner owner) {
  fs::create_symlink(target, name);
  if (owner != LinkOwner::kMe) {
    uid_t uid = owner == LinkOwner::kRoot ? 0 : kOtherUser;
    // lchown changes the link itself rather than its target. The group gets the same number as the
    // user. Changing an owner needs the root rights the suite runs with.
    ASSERT_EQ(::lchown(name.c_str(), uid, uid), 0) << std::strerror(errno);
  }
}

OtherUser TheOtherUser() { return {kOtherUser, 1, 2}; }  // daemon, bin

void ChangeOwner(const fs::path& path, uint32_t owner, uint32_t group) {
  ASSERT_EQ(::chown(path.c_str(), owner, group), 0) << std::strerror(errno);
}

void BecomeTheOtherUser() {
  OtherUser other = TheOtherUser();
  gid_t groups[] = {other.group, other.second_group};
  // The order matters: setuid comes last, since after leaving root the setgroups and setgid calls
  // would be refused. Any failure aborts the process, so it never runs on as root.
  if (::setgroups(2, groups) != 0 || ::setgid(other.group) != 0 ||
      ::setuid(other.user) != 0) {
    std::abort();
  }
}

bool IsPrivate(const fs::path& path) {
  struct stat st;
  // stat follows links. Private means no group or other bits at all and ownership by the effective
  // user.
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) == 0 &&
         st.st_uid == ::geteuid();
}

OwnerAndMode OwnerAndModeOf(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {};
  // Masking with 07777 keeps the setuid, setgid and sticky bits along with the permissions. When
  // lstat fails, `known` stays false.
  return {true, st.st_uid, static_cast<uint32_t>(st.st_mode & 07777)};
}

void GiveToTheOtherUser(const fs::path& path) {
  OtherUser other = TheOtherUser();
  ASSERT_EQ(::lchown(path.c_str(), other.user, other.group), 0)
      << path << ": " << std::strerror(errno);
}

bool IsPrivateFolder(const fs::path& path) {
  struct stat st;
  // The bits must be exactly 0700, so 0710 or 0500 fails.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         (st.st_mode & 07777) == 0700 && st.st_uid == ::geteuid();
}

void LetEveryoneChange(const fs::path& path) {
  // 0777 has no sticky bit, so any user may also remove or rename entries that belong to others.
  ASSERT_EQ(::chmod(path.c_str(), 0777), 0) << std::strerror(errno);
}

bool HasNewFileAccess(const fs::path& path) {
  // The umask can be read only by setting it, so 022 is set briefly and the old mask put back.
  // With a mask of 022, the expected mode is 0644.
  mode_t mask = ::umask(022);
  ::umask(mask);
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 &&
         (st.st_mode & 0777) == (0666 & ~mask);
}

fs::path SecondPathToCurrentDirectory() {
  // Through a link inside the directory itself, which goes with it.
  fs::path here = fs::current_path();
  // The link "second" inside the directory leads back to it, so here/second names the same
  // directory.
  fs::create_directory_symlink(here, "second");
  return here / "second";
}

std::string TextOfMissingFile() { return std::strerror(ENOENT); }

MainArguments ArgumentsOfMain() {
  // As the kernel keeps them: each ended by a NUL byte.
  static std::vector<std::string> args = [] {
    std::vector<std::string> read;
    std::string all = ReadFile("/proc/self/cmdline");
    // With "zw\0-x\0", this gives {"zw", "-x"}. After the last NUL, `at` equals the size and the
    // loop stops, so no empty trailing argument is added.
    for (size_t at = 0; at < all.size();) {
      size_t end = all.find('\0', at);
      if (end == std::string::npos) end = all.size();
      read.push_back(all.substr(at, end - at));
      at = end + 1;
    }
    return read;
  }();
  // The pointers point into the strings of `args`, which is static and never changed, so they stay
  // valid. A null pointer ends the list, as main's argv is ended.
  static std::vector<char*> argv = [] {
    std::vector<char*> pointers;
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    return pointers;
  }();
  return {static_cast<int>(args.size()), argv.data()};
}

}  // namespace zw::testing
