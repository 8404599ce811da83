// Failures and breaks: the two ways a run ends early.
//
// Every service of the game-data library either succeeds or throws Failure
// with the failure number of the report the run must end with. Nothing is
// returned to the caller and nothing is retried; only a program's entry point
// catches a Failure, writes the failure report, closes every file and picks
// the exit status. Break is thrown at a keyboard check after the operator
// interrupted the run.
#ifndef ZW_COMMON_FAILURE_H_
#define ZW_COMMON_FAILURE_H_

#include <string>
#include <string_view>

#include "platform_words.h"

namespace zw {

class Os;

// Failure numbers of the failure report.
enum FailureNumber : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kSubscriptOutOfRange = 9,
  kTypeMismatch = 13,
  kOutOfStringSpace = 14,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kFileAlreadyExists = 58,
  kBadRecordLength = 59,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadRecordNumber = 63,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kRenameAcrossDisks = 74,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// `file` names the file as it is on disk and `reason` says what was wrong
// with it, for the line on standard error; both may be empty. A failure of
// the system has the error value of Os (os.h) in `error` instead of a
// reason, for the system's own words; a read-only file has `read_only`, for
// the platform's words (platform_words.h).
struct Failure {
  int number;
  std::string file;
  std::string reason;
  int error = 0;
  bool read_only = false;
  // What the line says after the reason: what was kept.
  std::string note = {};
};

// The operator broke off the run; `signal` is the signal that asked for it.
struct Break {
  int signal;
};

// The message text of a failure number, as the failure report writes it.
std::string_view FailureMessage(int number);

// Maps an error value of Os (os.h) to its failure number. ENOENT is "File
// not found"; ENOSPC and EFBIG are "Disk full" (the platform reports a full
// quota as ENOSPC); EACCES, EPERM, EISDIR, EROFS, a link of another user and
// what is not a regular file are "Path/File access error"; anything without
// a closer match is "Device I/O error".
int FailureFromErrno(int err);

// Throws Failure{number}.
[[noreturn]] void Fail(int number);
// Throws the failure of `file`, with what was wrong with it.
[[noreturn]] void Fail(int number, std::string file, std::string reason);
// Throws the failure of the error value `err` of Os (os.h) on `file`.
[[noreturn]] void FailOn(const std::string& file, int err);
// Throws the failure of making the new file `path` that the system refused
// with `err`: a refusal that is the directory's (EACCES: no right to make
// files in it; EROFS: a read-only file system) names the directory ("." for the
// game directory), not the file that was to be made.
[[noreturn]] void FailToMakeIn(const std::string& path, int err);
// Throws "Path/File access error" for the read-only file `file`, which the
// programs never change, whoever runs them. The file "." is the game
// directory, read-only by the programs' own rule.
[[noreturn]] void FailReadOnly(const std::string& file);

// What was wrong, for the line on standard error: the reason, or the
// system's own words for the error, or the failure's message.
std::string ReasonOf(const Failure& failure, Os& os);

// Names from the game's data (a roster name, a file's name in the game
// directory or a kept folder) and the paths the operator gave, as standard
// error and a terminal show them: control characters are "?" (below 0x20,
// 0x7F, the C1 controls as UTF-8, and the bytes 0x80 to 0x9F where they
// can be controls), so that no name can speak to the operator's terminal;
// letters of any script in UTF-8 stay.
std::string Printable(std::string_view text,
                      const PlatformWords& words = ThisPlatformWords());

// A path as the programs keep it (UTF-8, its names separated by "/"), as
// standard output and standard error show it: Printable, with the
// platform's separator, in the console's code page (Os::ConsoleText).
std::string ShownPath(std::string_view path, Os& os,
                      const PlatformWords& words = ThisPlatformWords());

}  // namespace zw

#endif  // ZW_COMMON_FAILURE_H_
