/*
 * Turns failure numbers into report texts and system errors into failure numbers, and throws the
 * Failure values that end a run. The throwing helpers fill in the file, a reason or the raw error,
 * and ReasonOf later picks the words from these in a fixed order. Printable and ShownPath shape
 * names and paths for standard error and the terminal.
 */
#include "failure.h"

#include <cerrno>
#include <utility>

#include "os.h"

namespace zw {

// Any number not listed gives "Unprintable error".
std::string_view FailureMessage(int number) {
  switch (number) {
    case kIllegalFunctionCall:
      return "Illegal function call";
    case kOverflow:
      return "Overflow";
    case kOutOfMemory:
      return "Out of memory";
    case kSubscriptOutOfRange:
      return "Subscript out of range";
    case kTypeMismatch:
      return "Type mismatch";
    case kOutOfStringSpace:
      return "Out of string space";
    case kBadFileNameOrNumber:
      return "Bad file name or number";
    case kFileNotFound:
      return "File not found";
    case kBadFileMode:
      return "Bad file mode";
    case kFileAlreadyOpen:
      return "File already open";
    case kDeviceIoError:
      return "Device I/O error";
    case kFileAlreadyExists:
      return "File already exists";
    case kBadRecordLength:
      return "Bad record length";
    case kDiskFull:
      return "Disk full";
    case kInputPastEndOfFile:
      return "Input past end of file";
    case kBadRecordNumber:
      return "Bad record number";
    case kBadFileName:
      return "Bad file name";
    case kTooManyFiles:
      return "Too many files";
    case kDeviceUnavailable:
      return "Device unavailable";
    case kPermissionDenied:
      return "Permission denied";
    case kDiskNotReady:
      return "Disk not ready";
    case kDiskMediaError:
      return "Disk-media error";
    case kRenameAcrossDisks:
      return "Rename across disks";
    case kPathFileAccessError:
      return "Path/File access error";
    case kPathNotFound:
      return "Path not found";
    default:
      return "Unprintable error";
  }
}

// The switch is on ErrorKind(err), not on err itself; the kErr values of Os are mapped here next
// to the errno values.
int FailureFromErrno(int err) {
  switch (ErrorKind(err)) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case ENOSPC:
    case EFBIG:
      return kDiskFull;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case kErrForeignLink:
    case kErrNotAFile:
      return kPathFileAccessError;
    case EEXIST:
      return kFileAlreadyExists;
    case EXDEV:
      return kRenameAcrossDisks;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case ENOMEM:
      return kOutOfMemory;
    case ENAMETOOLONG:
    case EILSEQ:
      return kBadFileName;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
      return kPermissionDenied;
    case ENXIO:
    case ENODEV:
      return kDeviceUnavailable;
    default:
      return kDeviceIoError;
  }
}

void Fail(int number) { throw Failure{number, {}, {}}; }

void Fail(int number, std::string file, std::string reason) {
  throw Failure{number, std::move(file), std::move(reason)};
}

// The two kinds of Os get a reason text; for every other error the reason stays empty, so ReasonOf
// uses the system's words for the kept `err`.
void FailOn(const std::string& file, int err) {
  std::string reason;
  if (ErrorKind(err) == kErrForeignLink)
    reason = "a symbolic link of another user";
  if (ErrorKind(err) == kErrNotAFile) reason = "not a regular file";
  throw Failure{FailureFromErrno(err), file, std::move(reason), err};
}

// For EACCES or EROFS the directory part of the path is named: "maze/1_2.maz" gives "maze",
// "x.maz" gives "." and "/x" gives "/". FailOn throws, so the last line runs only for other
// errors.
void FailToMakeIn(const std::string& path, int err) {
  int kind = ErrorKind(err);
  if (kind == EACCES || kind == EROFS) {
    size_t slash = path.rfind('/');
    FailOn(slash == std::string::npos ? "."
           : slash == 0               ? "/"
                                      : path.substr(0, slash),
           err);
  }
  FailOn(path, err);
}

void FailReadOnly(const std::string& file) {
  throw Failure{kPathFileAccessError, file, {}, 0, /*read_only=*/true};
}

// Precedence: an explicit reason, then the system text of a nonzero error, then the failure's
// message; a note follows after "; ".
std::string ReasonOf(const Failure& failure, Os& os) {
  std::string reason = !failure.reason.empty() ? failure.reason
                       : failure.error != 0
                           ? os.ErrorText(failure.error)
                           : std::string(FailureMessage(failure.number));
  return failure.note.empty() ? reason : reason + "; " + failure.note;
}

// Well-formed UTF-8 sequences are kept whole, except U+0080 to U+009F (0xC2 then 0x80 to 0x9F),
// which become a single "?"; every other byte is judged on its own, so a lone 0x9B is "?" only
// where c1_controls is set.
std::string Printable(std::string_view text, const PlatformWords& words) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The length of a well-formed UTF-8 sequence that starts here, or 0.
    size_t n = c >= 0xF0 && c <= 0xF4   ? 4
               : c >= 0xE0 && c <= 0xEF ? 3
               : c >= 0xC2 && c <= 0xDF ? 2
                                        : 0;
    // A sequence counts when its lead byte falls in one of the ranges above and enough bytes
    // follow with the form 10xxxxxx; one cut off by the end of the text falls back to the byte
    // test.
    bool sequence = n > 0 && i + n <= text.size();
    for (size_t k = 1; sequence && k < n; ++k) {
      sequence = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    }
    if (sequence) {
      unsigned char next = static_cast<unsigned char>(text[i + 1]);
      if (c == 0xC2 && next <= 0x9F) {
        shown += '?';  // U+0080 to U+009F
      } else {
        shown.append(text.substr(i, n));
      }
      // Skips the sequence's continuation bytes, as the loop adds one more.
      i += n - 1;
      continue;
    }
    bool control =
        c < 0x20 || c == 0x7F || (words.c1_controls && c >= 0x80 && c <= 0x9F);
    shown += control ? '?' : text[i];
  }
  return shown;
}

std::string ShownPath(std::string_view path, Os& os,
                      const PlatformWords& words) {
  // Printable runs before the separator swap, and ConsoleText gets the already filtered text.
  std::string shown = Printable(path, words);
  for (char& c : shown) {
    if (c == '/') c = words.separator;
  }
  return os.ConsoleText(shown);
}

}  // namespace zw
