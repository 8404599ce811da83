// The Windows implementation of Os, on the Win32 API (os_win32.h has what
// it stands on).
//
// Handles are kept in a table; a Handle of the seam holds the index.
// Files are read and written as bytes; names are case-insensitive by the
// file system itself. Error values keep the Win32 error code above the
// errno value that classifies it, so that a reason is given in Windows' own
// words. No call is ever interrupted: a break is seen at the run's next
// check.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// clang-format off
#include <aclapi.h>
#include <bcrypt.h>
#include <winioctl.h>
#include <winternl.h>
// clang-format on

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <mutex>

#include "os_win32.h"
#include "run_names.h"

namespace zw {
namespace win32 {

namespace {

volatile LONG pending_break = 0;

}  // namespace

LONG volatile end_on_break = 0;

int SignalOfConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return kSigInt;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return kSigTerm;
    default:
      return 0;
  }
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  int signal = SignalOfConsoleEvent(event);
  if (signal == 0) return FALSE;
  if (end_on_break != 0) ExitProcess(static_cast<UINT>(128 + signal));
  InterlockedExchange(&pending_break, signal);
  // After a close, logoff or shutdown the system ends the process as soon as
  // this returns: the run is given time to close its files, and ends the
  // process itself.
  if (signal == kSigTerm) Sleep(10000);
  return TRUE;
}

}  // namespace win32

namespace {

using win32::ErrorValue;
using win32::LastError;
using win32::Wide;

constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

DWORD DesiredAccess(Access access) {
  // Every handle may read the attributes and the owner it is judged by.
  DWORD judged = FILE_READ_ATTRIBUTES | READ_CONTROL;
  switch (access) {
    case Access::kLook:
      return judged;
    case Access::kRead:
      return judged | GENERIC_READ;
    case Access::kMove:  // linked and deleted through the handle itself
      return judged | GENERIC_READ | DELETE;
    case Access::kWrite:
      return judged | GENERIC_WRITE;
    case Access::kDirectory:
      return judged | FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE;
    default:
      return judged | GENERIC_READ | GENERIC_WRITE;
  }
}

// The answer of a directory flush that the file system does not offer:
// nothing to flush. Any other error stands.
int Unflushable(DWORD error) {
  switch (error) {
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
      return 0;
    default:
      return ErrorValue(error);
  }
}

class WinOs : public Os {
 public:
  void PrepareProcess() override {
    // A nightly run has no one to answer a dialog box about a drive. A
    // standard handle that is not there is written to as to the null
    // device (WriteLines), and no game file can take its place.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  }

  void WatchBreaks() override {
    SetConsoleCtrlHandler(win32::OnConsoleEvent, TRUE);
  }

  void EndOnBreaks() override {
    // Without a handler the system would end the process with
    // STATUS_CONTROL_C_EXIT, a negative status.
    InterlockedExchange(&win32::end_on_break, 1);
    SetConsoleCtrlHandler(win32::OnConsoleEvent, TRUE);
  }

  int TakeBreak() override {
    return static_cast<int>(InterlockedExchange(&win32::pending_break, 0));
  }

  void EndByBreak(int signal) override {
    // As a shell on POSIX reports a run ended by that signal; a negative
    // status such as STATUS_CONTROL_C_EXIT would pass `if errorlevel 1`.
    ExitProcess(static_cast<UINT>(128 + signal));
  }

  std::vector<std::string> Arguments(int, char**) override {
    std::vector<std::wstring> wide = win32::SplitCommandLine(GetCommandLineW());
    std::vector<std::string> args;
    for (size_t i = 1; i < wide.size(); ++i) {
      args.push_back(win32::Narrow(wide[i].data(), wide[i].size()));
    }
    return args;
  }

  int OpenEntry(const Handle& dir, const std::string& path, Access access,
                bool create, Entry* entry, Handle* handle) override {
    *handle = Handle();
    std::wstring name = Wide(path);
    if (win32::IsDeviceName(name)) {
      *entry = Entry{};
      entry->kind = FileKind::kOther;
      return 0;
    }
    // The entry itself, never what a link at it leads to; a directory is
    // opened too, to be judged.
    DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
    HANDLE h =
        OpenIn(dir, name, DesiredAccess(access), OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      bool missing =
          error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
      if (missing && create && access != Access::kLook &&
          access != Access::kDirectory) {
        h = OpenIn(dir, name, DesiredAccess(access), CREATE_NEW, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return LastError();
      } else if (error == ERROR_ACCESS_DENIED && access != Access::kLook) {
        // Refused (read-only, a directory, its rights): the entry is
        // described all the same.
        int rc = OpenEntry(dir, path, Access::kLook, false, entry, handle);
        if (rc < 0) return rc;
        bool wanted =
            entry->kind == (access == Access::kDirectory ? FileKind::kDirectory
                                                         : FileKind::kRegular);
        return wanted ? ErrorValue(error) : 0;
      } else {
        return ErrorValue(error);
      }
    }
    int rc = win32::DescribeEntry(h, name, entry);
    FileKind kept = access == Access::kDirectory ? FileKind::kDirectory
                                                 : FileKind::kRegular;
    if (rc < 0 || entry->kind != kept || access == Access::kLook) {
      CloseHandle(h);
      return rc;
    }
    if (access == Access::kDirectory) entry->stable_ids = win32::StableIds(h);
    *handle = Keep(h);
    return 0;
  }

  int OpenRoot(const std::string& path, Handle* root, size_t* length) override {
    // C:/..., //server/share/..., or /... of the current drive.
    size_t at;
    if (path.size() >= 3 && path[1] == ':' && path[2] == '/') {
      at = 3;
    } else if (path.starts_with("//")) {
      size_t share = path.find('/', 2);
      at = share == std::string::npos ? std::string::npos
                                      : path.find('/', share + 1);
      at = at == std::string::npos ? path.size() : at + 1;
    } else if (path.starts_with("/")) {
      at = 1;
    } else {
      return 0;
    }
    HANDLE h = CreateFileW(
        Wide(path.substr(0, at)).c_str(), DesiredAccess(Access::kDirectory),
        kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    *root = Keep(h);
    *length = at;
    return 1;
  }

  int CreateTemporary(const Handle& dir, std::string* made,
                      Handle* file) override {
    win32::PrivateSecurity security;
    if (security.attributes() == nullptr) return LastError();
    for (int tries = 0; tries < 16; ++tries) {
      std::string random;
      int rc = RandomName(&random);
      if (rc < 0) return rc;
      std::string name = TemporaryName(random);
      // Private before any byte is written.
      HANDLE h =
          OpenIn(dir, Wide(name), GENERIC_WRITE | READ_CONTROL | WRITE_DAC,
                 CREATE_NEW, 0, security.attributes());
      if (h == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_EXISTS) continue;
        return LastError();
      }
      *made = name;
      *file = Keep(h);
      return 0;
    }
    return -EEXIST;
  }

  int SetAccess(const Handle& file, const Entry*) override {
    // Windows keeps no owner, group and mode of the replaced file here: the
    // file takes the rights the directory passes on, as a new one does. An
    // empty list that is no longer protected is replaced by them.
    ACL empty;
    InitializeAcl(&empty, sizeof empty, ACL_REVISION);
    auto set = [&](HANDLE h) {
      return SetSecurityInfo(
          h, SE_FILE_OBJECT,
          DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
          nullptr, nullptr, &empty, nullptr);
    };
    // A handle the run made its file with may change the rights itself;
    // one for reading (a file the run made and reads back) does it through
    // another that may.
    DWORD rc = set(Native(file));
    if (rc != ERROR_ACCESS_DENIED) {
      return rc == ERROR_SUCCESS ? 0 : ErrorValue(rc);
    }
    HANDLE h = ReOpenFile(Native(file), WRITE_DAC | READ_CONTROL, kShareAll, 0);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    rc = set(h);
    CloseHandle(h);
    return rc == ERROR_SUCCESS ? 0 : ErrorValue(rc);
  }

  std::string GroupName(uint32_t group) override {
    return std::to_string(group);
  }

  long Read(const Handle& file, char* buf, size_t n) override {
    DWORD got = 0;
    DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    if (!ReadFile(Native(file), buf, want, &got, nullptr)) {
      if (GetLastError() == ERROR_HANDLE_EOF) return 0;
      return LastError();
    }
    return static_cast<long>(got);
  }

  long Write(const Handle& file, const char* buf, size_t n) override {
    DWORD put = 0;
    DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    if (!WriteFile(Native(file), buf, want, &put, nullptr)) {
      return LastError();
    }
    return static_cast<long>(put);
  }

  long ReadAt(const Handle& file, int64_t offset, char* buf,
              size_t n) override {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD got = 0;
    DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    if (!ReadFile(Native(file), buf, want, &got, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) return 0;
      return LastError();
    }
    return static_cast<long>(got);
  }

  long WriteAt(const Handle& file, int64_t offset, const char* buf,
               size_t n) override {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD put = 0;
    DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    if (!WriteFile(Native(file), buf, want, &put, &at)) return LastError();
    return static_cast<long>(put);
  }

  int Seek(const Handle& file, int64_t offset) override {
    LARGE_INTEGER to;
    to.QuadPart = offset;
    return SetFilePointerEx(Native(file), to, nullptr, FILE_BEGIN)
               ? 0
               : LastError();
  }

  int SetSize(const Handle& file, int64_t size) override {
    HANDLE h = Native(file);
    LARGE_INTEGER here, to;
    to.QuadPart = 0;
    if (!SetFilePointerEx(h, to, &here, FILE_CURRENT)) return LastError();
    to.QuadPart = size;
    if (!SetFilePointerEx(h, to, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) {
      return LastError();
    }
    return SetFilePointerEx(h, here, nullptr, FILE_BEGIN) ? 0 : LastError();
  }

  int DataAt(const Handle& file, int64_t from, int64_t* start,
             int64_t* end) override {
    HANDLE h = Native(file);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) return LastError();
    if (from >= size.QuadPart) return 1;
    FILE_ALLOCATED_RANGE_BUFFER query, range;
    query.FileOffset.QuadPart = from;
    query.Length.QuadPart = size.QuadPart - from;
    DWORD got = 0;
    BOOL ok =
        DeviceIoControl(h, FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof query,
                        &range, sizeof range, &got, nullptr);
    if (!ok && GetLastError() != ERROR_MORE_DATA) {
      // Not answered (a file system without sparse files; wine): all data.
      *start = from;
      *end = INT64_MAX;
    } else if (got < sizeof range) {
      return 1;  // only a hole is left
    } else {
      *start = std::max(from, range.FileOffset.QuadPart);
      *end = range.FileOffset.QuadPart + range.Length.QuadPart;
    }
    return Seek(file, *start);
  }

  int Sync(const Handle& file) override {
    HANDLE h = Native(file);
    if (FlushFileBuffers(h)) return 0;
    if (GetLastError() != ERROR_ACCESS_DENIED) return LastError();
    // Flushing wants a handle that may write: one more to the same file.
    HANDLE w = ReOpenFile(h, GENERIC_WRITE, kShareAll, 0);
    if (w == INVALID_HANDLE_VALUE) return LastError();
    int rc = FlushFileBuffers(w) ? 0 : LastError();
    CloseHandle(w);
    return rc;
  }

  int ListDirectory(const Handle& dir, const NameVisitor& each) override {
    // The directory's own handle, or one on the current directory, read
    // for its names.
    HANDLE h = OpenIn(dir, dir.IsCurrentDirectory() ? L"." : L"",
                      FILE_LIST_DIRECTORY | SYNCHRONIZE, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    std::string buf(65536, '\0');
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    int rc = 0;
    for (;;) {
      if (!GetFileInformationByHandleEx(h, kind, buf.data(),
                                        static_cast<DWORD>(buf.size()))) {
        DWORD error = GetLastError();
        if (error != ERROR_NO_MORE_FILES) rc = ErrorValue(error);
        break;
      }
      kind = FileIdBothDirectoryInfo;
      for (size_t at = 0;;) {
        auto* e = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(buf.data() + at);
        std::string name =
            win32::Narrow(e->FileName, e->FileNameLength / sizeof(wchar_t));
        if (name != "." && name != "..") each(name);
        if (e->NextEntryOffset == 0) break;
        at += e->NextEntryOffset;
      }
    }
    CloseHandle(h);
    return rc;
  }

  int MakeDirectory(const Handle& dir, const std::string& name) override {
    // Private from the start: what is kept in it is no one else's to
    // reach.
    win32::PrivateSecurity security(/*folder=*/true);
    if (security.attributes() == nullptr) return LastError();
    std::wstring wide = Wide(name);
    if (dir.IsCurrentDirectory()) {
      return CreateDirectoryW(wide.c_str(), security.attributes())
                 ? 0
                 : LastError();
    }
    UNICODE_STRING relative;
    RtlInitUnicodeString(&relative, wide.c_str());
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &relative, OBJ_CASE_INSENSITIVE,
                               Native(dir),
                               security.attributes()->lpSecurityDescriptor);
    IO_STATUS_BLOCK io;
    HANDLE h = INVALID_HANDLE_VALUE;
    NTSTATUS status = NtCreateFile(
        &h, FILE_LIST_DIRECTORY | SYNCHRONIZE, &attributes, &io, nullptr,
        FILE_ATTRIBUTE_NORMAL, kShareAll, FILE_CREATE,
        FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (status < 0) return ErrorValue(RtlNtStatusToDosError(status));
    CloseHandle(h);
    return 0;
  }

  int MakePrivate(const Handle& dir) override {
    win32::PrivateSecurity security(/*folder=*/true);
    if (security.acl() == nullptr) return LastError();
    HANDLE h = OpenIn(dir, dir.IsCurrentDirectory() ? L"." : L"",
                      WRITE_DAC | READ_CONTROL, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    // A folder that grants no one else anything is left as it is.
    bool private_already = false;
    int judged = win32::IsPrivate(h, &private_already);
    if (judged < 0 || private_already) {
      CloseHandle(h);
      return judged;
    }
    DWORD rc = SetSecurityInfo(
        h, SE_FILE_OBJECT,
        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
        nullptr, nullptr, security.acl(), nullptr);
    CloseHandle(h);
    return rc == ERROR_SUCCESS ? 0 : ErrorValue(rc);
  }

  int OthersMayChange(const Handle& dir, bool* others) override {
    HANDLE h = OpenIn(dir, dir.IsCurrentDirectory() ? L"." : L"", READ_CONTROL,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    int rc = win32::OthersMayChange(h, others);
    CloseHandle(h);
    return rc;
  }

  int Inside(const Handle& inner, const Handle& outer) override {
    std::wstring paths[2];
    const Handle* dirs[2] = {&inner, &outer};
    for (int i = 0; i < 2; ++i) {
      HANDLE h = OpenIn(*dirs[i], dirs[i]->IsCurrentDirectory() ? L"." : L"",
                        FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (h == INVALID_HANDLE_VALUE) return LastError();
      int rc = win32::FinalPath(h, &paths[i]);
      CloseHandle(h);
      if (rc < 0) return rc;
      for (wchar_t& c : paths[i]) c = static_cast<wchar_t>(towupper(c));
    }
    const std::wstring& in = paths[0];
    const std::wstring& out = paths[1];
    return in == out || (in.size() > out.size() && in.starts_with(out) &&
                         (in[out.size()] == L'\\' || out.back() == L'\\'))
               ? 1
               : 0;
  }

  int LinkOpened(const Handle& file, const Handle& to_dir,
                 const std::string& to) override {
    int rc = NameOpened(Native(file), to_dir, to, FileLinkInformation,
                        /*replace=*/false);
    // FAT and exFAT keep one name a file.
    if (IsError(rc, EIO) || IsError(rc, EINVAL)) return -ENOTSUP;
    if (rc < 0) return rc;
    // The new name must lead to the file the handle holds. Windows links
    // the handle's file itself; a system that only emulates it by the name
    // the handle was opened with (wine) may link whatever stands there now:
    // that name is taken away again, and the file is not given one.
    BY_HANDLE_FILE_INFORMATION held, made;
    HANDLE h = OpenIn(to_dir, Wide(to), FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    bool same = GetFileInformationByHandle(Native(file), &held) &&
                GetFileInformationByHandle(h, &made) &&
                held.dwVolumeSerialNumber == made.dwVolumeSerialNumber &&
                held.nFileIndexHigh == made.nFileIndexHigh &&
                held.nFileIndexLow == made.nFileIndexLow;
    CloseHandle(h);
    if (same) return 0;
    Remove(to_dir, to);
    return -ENOTSUP;
  }

  int RemoveOpened(const Handle& file) override {
    BOOLEAN gone = TRUE;  // FILE_DISPOSITION_INFORMATION
    IO_STATUS_BLOCK io;
    NTSTATUS status = NtSetInformationFile(
        Native(file), &io, &gone, sizeof gone, FileDispositionInformation);
    return status < 0 ? ErrorValue(RtlNtStatusToDosError(status)) : 0;
  }

  int RandomName(std::string* name) override {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[12];
    if (BCryptGenRandom(nullptr, random, sizeof random,
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
      return -EIO;
    }
    name->clear();
    for (unsigned char r : random) *name += kChars[r % 36];
    return 0;
  }

  int MayChange(const Handle& dir, const std::string& name,
                EntryChange change) override {
    // Opening with the rights a change needs changes nothing.
    auto may = [&](const std::wstring& n, DWORD access, DWORD flags) {
      HANDLE h = OpenIn(dir, n, access, OPEN_EXISTING, flags, nullptr);
      if (h == INVALID_HANDLE_VALUE) return LastError();
      CloseHandle(h);
      return 0;
    };
    if (change != EntryChange::kDelete) {
      // The directory itself: "." here, the handle's own object elsewhere.
      int rc = may(dir.IsCurrentDirectory() ? L"." : L"", FILE_ADD_FILE,
                   FILE_FLAG_BACKUP_SEMANTICS);
      if (rc < 0 || change == EntryChange::kCreate) return rc;
    }
    int rc = may(Wide(name), DELETE, FILE_FLAG_OPEN_REPARSE_POINT);
    return IsError(rc, ENOENT) ? 0 : rc;
  }

  int Remove(const Handle& dir, const std::string& name) override {
    if (dir.IsCurrentDirectory()) {
      if (DeleteFileW(Wide(name).c_str())) return 0;
      DWORD error = GetLastError();
      if (error == ERROR_ACCESS_DENIED &&
          RemoveDirectoryW(Wide(name).c_str())) {
        return 0;
      }
      return ErrorValue(error);
    }
    // A directory opens for deletion only with the backup flag.
    HANDLE h = OpenIn(dir, Wide(name), DELETE, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                      nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    BOOLEAN gone = TRUE;  // FILE_DISPOSITION_INFORMATION
    IO_STATUS_BLOCK io;
    NTSTATUS status = NtSetInformationFile(h, &io, &gone, sizeof gone,
                                           FileDispositionInformation);
    CloseHandle(h);
    return status < 0 ? ErrorValue(RtlNtStatusToDosError(status)) : 0;
  }

  int Rename(const Handle& from_dir, const std::string& from,
             const Handle& to_dir, const std::string& to,
             bool replace) override {
    int rc;
    if (replace && from_dir.IsCurrentDirectory() &&
        to_dir.IsCurrentDirectory()) {
      // One step, and on disk before it returns.
      rc = MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : LastError();
    } else {
      rc = NameByHandle(from_dir, from, to_dir, to, FileRenameInformation,
                        replace);
    }
    // A file that another program holds open (the board showing the
    // bulletin) cannot be replaced, and the system says no more than
    // "access denied": it is told as what it is.
    if (IsError(rc, EACCES) && replace && HeldOpen(to_dir, Wide(to))) {
      return ErrorValue(ERROR_SHARING_VIOLATION);
    }
    return rc;
  }

  int Link(const Handle& from_dir, const std::string& from,
           const Handle& to_dir, const std::string& to) override {
    int rc = NameByHandle(from_dir, from, to_dir, to, FileLinkInformation,
                          /*replace=*/false);
    // FAT and exFAT keep one name a file.
    if (IsError(rc, EIO) || IsError(rc, EINVAL)) return -ENOTSUP;
    return rc;
  }

  int SetCopyAccess(const Handle& file, const CopyAccess& access) override {
    FILETIME written = win32::FileTimeOf(access.modified);
    if (!SetFileTime(Native(file), nullptr, nullptr, &written)) {
      return LastError();
    }
    // A kept copy keeps the private list it was made with; a restored one
    // takes the rights its folder passes on, as a new file's.
    return access.restored ? SetAccess(file, nullptr) : 0;
  }

  // A rename is written through to the disk already (above); a delete or a
  // new name is made durable by a flush of the directory, through a handle
  // that may add files to it, as NTFS offers. A file system that offers no
  // such flush is left as it is; any other failure is one.
  int SyncDirectory(const Handle& dir) override {
    HANDLE h = OpenIn(dir, dir.IsCurrentDirectory() ? L"." : L"", FILE_ADD_FILE,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Unflushable(GetLastError());
    int rc = FlushFileBuffers(h) ? 0 : Unflushable(GetLastError());
    CloseHandle(h);
    return rc;
  }

  int LockDirectory() override {
    // A named mutex for the directory itself, by its volume and file number,
    // so that every path to it (another drive letter, a share, a junction)
    // names the same lock. It creates no file and is given up when the
    // process ends, however it ends.
    HANDLE dir =
        CreateFileW(L".", FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE) return LastError();
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(dir, &info) != 0;
    int err = ok ? 0 : LastError();
    CloseHandle(dir);
    if (!ok) return err;
    wchar_t name[64];
    swprintf(name, 64, L"Global\\zandorel-%08lx-%08lx%08lx",
             info.dwVolumeSerialNumber, info.nFileIndexHigh,
             info.nFileIndexLow);
    HANDLE m = CreateMutexW(nullptr, FALSE, name);
    if (m == nullptr) return LastError();
    // The mutex handle stays open to the end of the process, which gives
    // the lock up however it ends.
    DWORD wait = WaitForSingleObject(m, 0);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) return 0;
    CloseHandle(m);
    return -EWOULDBLOCK;
  }

  std::string ErrorText(int err) override { return win32::ErrorText(err); }

  int OwnerOf(const std::string& path, Ownership* owners) override {
    return win32::OwnerOf(path, owners);
  }

  std::string WorkingDirectory() override {
    wchar_t dir[MAX_PATH * 4];
    DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, dir);
    if (n == 0 || n >= MAX_PATH * 4) return {};
    return win32::Narrow(dir, n, win32::ConsoleCodePage());
  }

  std::string ConsoleText(std::string_view text) override {
    std::wstring wide = Wide(std::string(text));
    return win32::Narrow(wide.data(), wide.size(), win32::ConsoleCodePage());
  }

  LocalTime Now() override {
    SYSTEMTIME st;
    GetLocalTime(&st);
    LocalTime t;
    t.year = st.wYear;
    t.month = st.wMonth;
    t.day = st.wDay;
    t.hour = st.wHour;
    t.minute = st.wMinute;
    t.second = st.wSecond;
    t.microsecond = st.wMilliseconds * 1000;
    return t;
  }

  int ConsoleWrite(std::string_view bytes) override {
    return WriteLines(GetStdHandle(STD_OUTPUT_HANDLE), bytes);
  }

  int ErrorWrite(std::string_view bytes) override {
    return WriteLines(GetStdHandle(STD_ERROR_HANDLE), bytes);
  }

  bool ConsoleIsTerminal() override {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
  }

 protected:
  int Close(int id) override {
    HANDLE h = Native(id);
    Release(id);
    return CloseHandle(h) ? 0 : LastError();
  }

 private:
  // Opens `name` in the directory `dir` as CreateFileW would, relative to
  // that directory's handle: nothing on the way there is looked up again.
  HANDLE OpenIn(const Handle& dir, const std::wstring& name, DWORD access,
                DWORD disposition, DWORD flags, SECURITY_ATTRIBUTES* security) {
    if (dir.IsCurrentDirectory()) {
      return CreateFileW(name.c_str(), access, kShareAll, security, disposition,
                         flags | FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    // "." in a directory is the directory itself: the empty name.
    UNICODE_STRING relative;
    RtlInitUnicodeString(&relative, name == L"." ? L"" : name.c_str());
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(
        &attributes, &relative, OBJ_CASE_INSENSITIVE, Native(dir),
        security != nullptr ? security->lpSecurityDescriptor : nullptr);
    ULONG options = FILE_SYNCHRONOUS_IO_NONALERT;
    if (flags & FILE_FLAG_OPEN_REPARSE_POINT) {
      options |= FILE_OPEN_REPARSE_POINT;
    }
    if (flags & FILE_FLAG_BACKUP_SEMANTICS) {
      options |= FILE_OPEN_FOR_BACKUP_INTENT;
    }
    IO_STATUS_BLOCK io;
    HANDLE h = INVALID_HANDLE_VALUE;
    NTSTATUS status =
        NtCreateFile(&h, access | SYNCHRONIZE, &attributes, &io, nullptr,
                     FILE_ATTRIBUTE_NORMAL, kShareAll,
                     disposition == CREATE_NEW ? FILE_CREATE : FILE_OPEN,
                     options, nullptr, 0);
    if (status < 0) {
      SetLastError(RtlNtStatusToDosError(status));
      return INVALID_HANDLE_VALUE;
    }
    return h;
  }

  // Whether another program holds the entry `name` of `dir` open without
  // letting it be deleted (or replaced).
  bool HeldOpen(const Handle& dir, const std::wstring& name) {
    HANDLE h = OpenIn(dir, name, DELETE, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                      nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
  }

  // Gives the entry `from` of `from_dir`, opened on a handle of its own, the
  // name `to` in `to_dir` by `kind` (NameOpened): no path is looked up
  // again.
  int NameByHandle(const Handle& from_dir, const std::string& from,
                   const Handle& to_dir, const std::string& to,
                   FILE_INFORMATION_CLASS kind, bool replace) {
    HANDLE h = OpenIn(from_dir, Wide(from), DELETE | SYNCHRONIZE, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    int rc = NameOpened(h, to_dir, to, kind, replace);
    CloseHandle(h);
    return rc;
  }

  // Gives the file open on `h` the name `to` in `to_dir` by `kind`
  // (FileRenameInformation: the name instead of its own;
  // FileLinkInformation: a second name), and flushes it.
  int NameOpened(HANDLE h, const Handle& to_dir, const std::string& to,
                 FILE_INFORMATION_CLASS kind, bool replace) {
    std::wstring name = Wide(to);
    HANDLE root = nullptr;
    if (!to_dir.IsCurrentDirectory()) {
      root = Native(to_dir);
    } else {
      wchar_t full[32768];
      DWORD n = GetFullPathNameW(name.c_str(), 32768, full, nullptr);
      if (n == 0 || n >= 32768) return LastError();
      // The native API takes the path in the NT namespace.
      name = L"\\??\\" + std::wstring(full, n);
    }
    // FILE_RENAME_INFORMATION and FILE_LINK_INFORMATION of the native API.
    struct NameTo {
      BOOLEAN replace_if_exists;
      HANDLE root_directory;
      ULONG name_length;
      WCHAR name[1];
    };
    std::string buf(sizeof(NameTo) + name.size() * sizeof(wchar_t), '\0');
    auto* info = reinterpret_cast<NameTo*>(buf.data());
    info->replace_if_exists = replace ? TRUE : FALSE;
    info->root_directory = root;
    info->name_length = static_cast<ULONG>(name.size() * sizeof(wchar_t));
    std::memcpy(info->name, name.data(), info->name_length);
    IO_STATUS_BLOCK io;
    NTSTATUS status = NtSetInformationFile(
        h, &io, info, static_cast<ULONG>(buf.size()), kind);
    int rc = status < 0 ? ErrorValue(RtlNtStatusToDosError(status)) : 0;
    if (rc == 0) FlushFileBuffers(h);
    return rc;
  }

  // A Handle of the seam for the system's handle `h`, kept in the table.
  Handle Keep(HANDLE h) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < handles_.size(); ++i) {
      if (handles_[i] == nullptr) {
        handles_[i] = h;
        return Handle(*this, static_cast<int>(i));
      }
    }
    handles_.push_back(h);
    return Handle(*this, static_cast<int>(handles_.size() - 1));
  }

  // The system's handle of a Handle of the seam.
  HANDLE Native(const Handle& handle) { return Native(handle.id()); }
  HANDLE Native(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (id < 0 || static_cast<size_t>(id) >= handles_.size()) {
      return INVALID_HANDLE_VALUE;
    }
    return handles_[static_cast<size_t>(id)];
  }

  void Release(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (id >= 0 && static_cast<size_t>(id) < handles_.size()) {
      handles_[static_cast<size_t>(id)] = nullptr;
    }
  }

  // Writes `bytes` with each line ended by CR LF, as the console expects. A
  // standard handle that is not there takes the bytes as the null device.
  static int WriteLines(HANDLE h, std::string_view bytes) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return 0;
    std::string out;
    out.reserve(bytes.size() + 8);
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) out += '\r';
      out += bytes[i];
    }
    std::string_view rest = out;
    while (!rest.empty()) {
      DWORD put = 0;
      if (!WriteFile(h, rest.data(), static_cast<DWORD>(rest.size()), &put,
                     nullptr)) {
        return LastError();
      }
      if (put == 0) return -ENOSPC;
      rest.remove_prefix(put);
    }
    return 0;
  }

  std::mutex mutex_;
  std::vector<HANDLE> handles_;
};

}  // namespace

Os& SystemOs() {
  static WinOs os;
  return os;
}

}  // namespace zw
