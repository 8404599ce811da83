// The Windows implementation of Os (os_win32.cc) and what it stands on
// (os_win32_support.cc); its tests use the console events.
#ifndef ZW_COMMON_OS_WIN32_H_
#define ZW_COMMON_OS_WIN32_H_

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "os.h"

namespace zw::win32 {

// The break signal a console event stands for: kSigInt for Ctrl-C and
// Ctrl-Break, kSigTerm for closing the console, logoff and shutdown, 0 for
// anything else.
int SignalOfConsoleEvent(DWORD event);

// Set by Os::EndOnBreaks: a break ends the process at once.
extern LONG volatile end_on_break;

// The console control handler that Os::WatchBreaks installs: it leaves the
// event's signal for Os::TakeBreak (after Os::EndOnBreaks it ends the
// process with status 128 + the signal instead). After a close, logoff or
// shutdown it returns only after ten seconds, the time the run has to end
// itself. The system calls it on a thread of its own; a test calls it the same
// way.
BOOL WINAPI OnConsoleEvent(DWORD event);

// UTF-8 and the wide texts of the Win32 API.
std::wstring Wide(const std::string& s);
std::string Narrow(const wchar_t* w, size_t n, UINT code_page = CP_UTF8);
// The code page of the texts on standard output and standard error: the
// console's, or the OEM code page when the process has no console.
UINT ConsoleCodePage();

// Splits a command line (GetCommandLineW) into its arguments, the program's
// name first, as the C runtime splits it for argv: blanks and tabs part
// arguments; double quotes group, and are dropped; inside them a pair of
// double quotes is one; a backslash is itself, but before a double quote
// 2n backslashes are n and the quote groups, 2n+1 are n and a literal
// quote. The program's name ends at the first blank outside quotes and
// keeps its backslashes.
std::vector<std::wstring> SplitCommandLine(std::wstring_view line);

// The error value (os.h) of a Win32 error: the errno value that classifies
// it, and the code itself for its text.
int ErrorValue(DWORD error);
int LastError();
// Windows' own words for an error value, in the console's code page.
std::string ErrorText(int err);

// Sets `mine` of `entry` when the object behind `h` belongs to the user
// this process runs as, and `owner` to 0 when it belongs to the system
// (LocalSystem, Administrators), as POSIX's root, else to another number.
void JudgeOwner(HANDLE h, Entry* entry);

// Os::OwnerOf: the owner of `path` and the user this process runs as, by
// their account names, and whether they are one.
int OwnerOf(const std::string& path, Ownership* owners);

// The security of a file that the running user alone may open (and the
// system, which backs it up and indexes it). A private folder also grants
// Administrators, and passes the same rights on to what is made in it;
// neither takes anything its parent passes on.
class PrivateSecurity {
 public:
  explicit PrivateSecurity(bool folder = false);
  ~PrivateSecurity();
  PrivateSecurity(const PrivateSecurity&) = delete;
  PrivateSecurity& operator=(const PrivateSecurity&) = delete;
  // nullptr when it could not be made.
  SECURITY_ATTRIBUTES* attributes() { return ok_ ? &attributes_ : nullptr; }
  // Its access control list, or nullptr.
  PACL acl() { return ok_ ? acl_ : nullptr; }

 private:
  std::string user_;
  PSID system_ = nullptr;
  PSID administrators_ = nullptr;
  PACL acl_ = nullptr;
  SECURITY_DESCRIPTOR sd_;
  SECURITY_ATTRIBUTES attributes_;
  bool ok_ = false;
};

// Os::OthersMayChange for the directory open on `h` (with READ_CONTROL).
int OthersMayChange(HANDLE h, bool* others);
// Sets `is_private` to whether the list of the object open on `h` (with
// READ_CONTROL) allows nothing to anyone but the running user, SYSTEM and
// Administrators. 0 or an error value.
int IsPrivate(HANDLE h, bool* is_private);

// The path of the file or directory open on `h`, as the system resolves it
// to its volume: "\\?\C:\...". 0 or an error value.
int FinalPath(HANDLE h, std::wstring* path);

// Whether the file system of the volume of `h` keeps a file's number for
// as long as the file lives: not FAT, FAT32 or exFAT.
bool StableIds(HANDLE h);

// Whether the last part of `name` is one of the names Windows keeps for its
// devices (CON, NUL, COM1, ...), with or without an extension.
bool IsDeviceName(const std::wstring& name);

// A FILETIME in the nanoseconds since 1970 of the seam, and back.
int64_t NanosecondsOf(FILETIME t);
FILETIME FileTimeOf(int64_t nanoseconds);

// Describes the entry open on `h`, the entry itself (os.h): a device, a
// directory, a file with its attributes, or a symbolic link or junction with
// its owner and where it leads.
int DescribeEntry(HANDLE h, const std::wstring& name, Entry* entry);

}  // namespace zw::win32

#endif  // ZW_COMMON_OS_WIN32_H_
