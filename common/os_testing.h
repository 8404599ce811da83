// What the contract suite of Os (os_contract_test.cc) needs of the platform
// it runs on besides Os itself: ways to make the entries it judges, and the
// one place that says how the platforms differ. os_testing_linux.cc and
// os_testing_win32.cc implement it, one per platform, as Os is.
#ifndef ZW_COMMON_OS_TESTING_H_
#define ZW_COMMON_OS_TESTING_H_

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zw::testing {

// How this platform differs from the others, for the contract suite.
struct Platform {
  const char* name;
  // The suite can make links, of its own user and of another.
  bool links = false;
  // FIFOs exist.
  bool fifos = false;
  // Files have the hidden and system attributes.
  bool dos_attributes = false;
  // A file keeps an owner, a group and permission bits, which a file that
  // takes its place keeps (Os::SetAccess); and the suite can run as a user
  // other than root (OtherUser).
  bool owners = false;
  // The null device, as a name a link can lead to.
  std::string null_device;
  // What PlatformWords::help_switch holds, and a word its break_help must
  // hold.
  std::string help_switch;
  std::string break_word;
  // A word PlatformWords::lock_help must hold: the tool that shows who
  // holds the lock.
  std::string lock_word;
  // Words the words for a read-only file must hold, and the character
  // between the names of a path.
  std::string read_only_word;
  char separator = '/';
  // Os::RemoveOpened removes a file by its handle (else -ENOTSUP); a file
  // deleted while it is open keeps its name until it is closed.
  bool removes_by_handle = false;
  // A folder's rights, once it is made, follow what is asked of them
  // (wine takes the rights of a folder at its making alone, as the mode of
  // the folder on its Unix file system, and keeps no change of them).
  bool rights_follow_changes = true;
  // Os::LinkOpened links the file the handle holds even when another stands
  // at its name now (wine links the name the handle was opened with, which
  // the seam finds and takes back: -ENOTSUP, and the file is copied).
  bool links_the_handle = true;
};
const Platform& ThisPlatform();

// A break the operator can make here, and the signal it stands for.
struct BreakEvent {
  const char* name;
  int signal;
};
std::vector<BreakEvent> BreakEvents();
// Delivers `event` to this process, as the system would; it reaches
// Os::TakeBreak once Os::WatchBreaks was called.
void DeliverBreak(const BreakEvent& event);
// Whether the status of a process that a death test ran is that of one
// ended by Os::EndByBreak(signal): as its caller (a shell, a scheduler)
// sees it, 128 + signal.
std::function<bool(int)> EndedByBreak(int signal);

// What main was given: the arguments this process was started with.
struct MainArguments {
  int argc;
  char** argv;
};
MainArguments ArgumentsOfMain();

// Closes the standard input, output and error of this process.
void CloseStandardHandles();

// Makes `path` (a file) hidden or system. Only where dos_attributes.
void MakeHidden(const std::filesystem::path& path);
void MakeSystem(const std::filesystem::path& path);
// Makes a FIFO at `path`. Only where fifos.
void MakeFifo(const std::filesystem::path& path);
// Makes a link at `name` that leads to `target`, belonging to the running
// user, to root or to another user. Only where links.
enum class LinkOwner { kMe, kRoot, kOther };
void MakeLink(const std::filesystem::path& target,
              const std::filesystem::path& name, LinkOwner owner);

// The user the suite is not (it runs as root): a user and its group, and a
// second group that user is a member of. Only where owners.
struct OtherUser {
  uint32_t user;
  uint32_t group;
  uint32_t second_group;
};
OtherUser TheOtherUser();
// Gives `path` (a file or directory) the owner `owner` and group `group`.
void ChangeOwner(const std::filesystem::path& path, uint32_t owner,
                 uint32_t group);
// Makes this process the other user, with its two groups, for good.
void BecomeTheOtherUser();

// Whether the running user alone (and the system) may open `path`.
bool IsPrivate(const std::filesystem::path& path);
// Whether the folder `path` is private as Os::MakeDirectory makes it: the
// running user's, and open to no one else (POSIX: mode 0700; Windows: a
// protected list of the running user, SYSTEM and Administrators alone).
bool IsPrivateFolder(const std::filesystem::path& path);
// Lets every user add, remove and rename entries in the folder `path`.
void LetEveryoneChange(const std::filesystem::path& path);
// The owner and permission bits of the entry `path` itself (a link, not
// its target), where the platform keeps them (`known`).
struct OwnerAndMode {
  bool known = false;
  uint32_t owner = 0;
  uint32_t mode = 0;
};
OwnerAndMode OwnerAndModeOf(const std::filesystem::path& path);
// Gives the entry `path` itself (a link, not its target) to the other user
// and its group, where the platform has owners; else does nothing.
void GiveToTheOtherUser(const std::filesystem::path& path);

// Whether `path` has the access a new file of its directory gets.
bool HasNewFileAccess(const std::filesystem::path& path);

// Another path to the current directory than its usual one: through a link,
// another drive letter or a share.
std::filesystem::path SecondPathToCurrentDirectory();

// The system's own words for a file that is not there.
std::string TextOfMissingFile();

}  // namespace zw::testing

#endif  // ZW_COMMON_OS_TESTING_H_
