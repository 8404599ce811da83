// The Windows implementation of Os, on the Win32 API.
//
// Handles are kept in a table and known to the programs by their index.
// Files are read and written as bytes; names are case-insensitive by the
// file system itself. Hidden and system files are not there for the
// programs, as on DOS.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// clang-format off
#include <accctrl.h>
#include <aclapi.h>
#include <bcrypt.h>
// clang-format on

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <mutex>

#include "os.h"

namespace zw {
namespace {

volatile LONG pending_break = 0;

constexpr int kSigInt = 2;
constexpr int kSigTerm = 15;
// The status Windows gives a process ended by Ctrl-C.
constexpr UINT kControlCExit = 0xC000013A;

BOOL WINAPI OnBreak(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      InterlockedExchange(&pending_break, kSigInt);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      InterlockedExchange(&pending_break, kSigTerm);
      // The system ends the process when this returns: give the run time to
      // close its files; it ends the process itself.
      Sleep(10000);
      return TRUE;
    default:
      return FALSE;
  }
}

std::wstring Wide(const std::string& s) {
  if (s.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()),
                              nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()),
                      w.data(), n);
  return w;
}

std::string Narrow(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string s(static_cast<size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

// The errno value of a Win32 error.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME:
      return ENAMETOOLONG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_NOT_READY:
      return ENXIO;
    default:
      return EIO;
  }
}

int LastError() { return -ErrnoOf(GetLastError()); }

// Whether the object behind `h` belongs to the user this process runs as.
bool OwnedByMe(HANDLE h) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                      nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS) {
    return false;
  }
  bool mine = false;
  HANDLE token;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buf(size, '\0');
    if (size != 0 &&
        GetTokenInformation(token, TokenUser, buf.data(), size, &size)) {
      auto* user = reinterpret_cast<TOKEN_USER*>(buf.data());
      mine = EqualSid(user->User.Sid, owner) != 0;
    }
    CloseHandle(token);
  }
  LocalFree(sd);
  return mine;
}

constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Whether the last part of `name` is one of the names Windows keeps for its
// devices (CON, NUL, COM1, ...), with or without an extension.
bool IsDeviceName(const std::wstring& name) {
  size_t start = name.find_last_of(L"/\\:");
  std::wstring base = name.substr(start == std::wstring::npos ? 0 : start + 1);
  base = base.substr(0, base.find(L'.'));
  for (wchar_t& c : base) c = static_cast<wchar_t>(towupper(c));
  for (const wchar_t* device :
       {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (base == device) return true;
  }
  return base.size() == 4 &&
         (base.starts_with(L"COM") || base.starts_with(L"LPT")) &&
         base[3] >= L'0' && base[3] <= L'9';
}

// Whether `name` is a device such as NUL or CON, which the entry-itself open
// does not reach. Looked at without any access, which no device minds.
bool IsDevice(const std::wstring& name) {
  if (IsDeviceName(name)) return true;
  HANDLE h = CreateFileW(name.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool device = GetFileType(h) != FILE_TYPE_DISK;
  CloseHandle(h);
  return device;
}

class WinOs : public Os {
 public:
  int Open(const std::string& path, OpenMode mode) override {
    DWORD access = mode == OpenMode::kRead    ? GENERIC_READ
                   : mode == OpenMode::kWrite ? GENERIC_WRITE
                                              : GENERIC_READ | GENERIC_WRITE;
    std::wstring name = Wide(path);
    if (IsDeviceName(name)) return -kErrNotAFile;
    for (int tries = 0; tries < 16; ++tries) {
      // The entry itself, never what a link at it leads to.
      HANDLE h =
          CreateFileW(name.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED) {
          DWORD attrs = GetFileAttributesW(name.c_str());
          if (attrs != INVALID_FILE_ATTRIBUTES &&
              (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
            return -EISDIR;
          }
        }
        if (IsDevice(name)) return -kErrNotAFile;
        if (error != ERROR_FILE_NOT_FOUND || mode == OpenMode::kRead) {
          return -ErrnoOf(error);
        }
        h = CreateFileW(name.c_str(), access, kShareAll, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
          if (GetLastError() == ERROR_FILE_EXISTS) continue;  // appeared
          return LastError();
        }
        return Keep(h);
      }
      if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return -kErrNotAFile;
      }
      BY_HANDLE_FILE_INFORMATION info;
      if (!GetFileInformationByHandle(h, &info)) {
        int err = LastError();
        CloseHandle(h);
        return err;
      }
      if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // A link: followed only when it is the running user's own.
        bool mine = OwnedByMe(h);
        CloseHandle(h);
        if (!mine) return -kErrForeignLink;
        h = CreateFileW(name.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return LastError();
        if (!GetFileInformationByHandle(h, &info)) {
          int err = LastError();
          CloseHandle(h);
          return err;
        }
      }
      if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        CloseHandle(h);
        return -EISDIR;
      }
      if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return -kErrNotAFile;
      }
      return Keep(h);
    }
    return -EEXIST;
  }

  int CreateTemporary(bool /*private_file*/, std::string* path) override {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int tries = 0; tries < 16; ++tries) {
      unsigned char random[12];
      if (BCryptGenRandom(nullptr, random, sizeof random,
                          BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
        return -EIO;
      }
      std::string name = ".zw-";
      for (unsigned char r : random) name += kChars[r % 36];
      name += ".tmp";
      // A new file readable by its owner: the directory's inherited rights
      // decide the rest, as for any file the run creates.
      HANDLE h =
          CreateFileW(Wide(name).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_EXISTS) continue;
        return LastError();
      }
      *path = name;
      return Keep(h);
    }
    return -EEXIST;
  }

  long Read(int fd, char* buf, size_t n) override {
    DWORD got = 0;
    DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    if (!ReadFile(Handle(fd), buf, want, &got, nullptr)) {
      if (GetLastError() == ERROR_HANDLE_EOF) return 0;
      return LastError();
    }
    return static_cast<long>(got);
  }

  long Write(int fd, const char* buf, size_t n) override {
    DWORD put = 0;
    DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    if (!WriteFile(Handle(fd), buf, want, &put, nullptr)) return LastError();
    return static_cast<long>(put);
  }

  int Seek(int fd, int64_t offset) override {
    LARGE_INTEGER to;
    to.QuadPart = offset;
    return SetFilePointerEx(Handle(fd), to, nullptr, FILE_BEGIN) ? 0
                                                                 : LastError();
  }

  int TruncateToZero(int fd) override {
    HANDLE h = Handle(fd);
    LARGE_INTEGER here, zero;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(h, zero, &here, FILE_CURRENT)) return LastError();
    if (!SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) {
      return LastError();
    }
    return SetFilePointerEx(h, here, nullptr, FILE_BEGIN) ? 0 : LastError();
  }

  int Sync(int fd) override {
    HANDLE h = Handle(fd);
    if (FlushFileBuffers(h)) return 0;
    if (GetLastError() != ERROR_ACCESS_DENIED) return LastError();
    // Flushing wants a handle that may write: one more to the same file.
    HANDLE w = ReOpenFile(h, GENERIC_WRITE, kShareAll, 0);
    if (w == INVALID_HANDLE_VALUE) return LastError();
    int rc = FlushFileBuffers(w) ? 0 : LastError();
    CloseHandle(w);
    return rc;
  }

  int Close(int fd) override {
    HANDLE h = Handle(fd);
    Release(fd);
    return CloseHandle(h) ? 0 : LastError();
  }

  int Inspect(const std::string& path, FileInfo* info) override {
    std::wstring name = Wide(path);
    if (IsDeviceName(name)) {
      info->kind = FileKind::kOther;
      info->read_only = false;
      return 0;
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data)) {
      return LastError();
    }
    DWORD attrs = data.dwFileAttributes;
    // Hidden and system files are not found, as on DOS.
    if (attrs & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) return -ENOENT;
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
      HANDLE h = CreateFileW(
          name.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
          OPEN_EXISTING,
          FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (h == INVALID_HANDLE_VALUE) return LastError();
      bool mine = OwnedByMe(h);
      CloseHandle(h);
      if (!mine) {
        info->kind = FileKind::kForeignLink;
        info->read_only = false;
        return 0;
      }
      // One's own link: described by what it leads to.
      h = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (h == INVALID_HANDLE_VALUE) return LastError();
      BY_HANDLE_FILE_INFORMATION target;
      bool ok = GetFileInformationByHandle(h, &target) != 0;
      bool disk = GetFileType(h) == FILE_TYPE_DISK;
      CloseHandle(h);
      if (!ok) return -EIO;
      attrs = target.dwFileAttributes;
      if (!disk) {
        info->kind = FileKind::kOther;
        info->read_only = false;
        return 0;
      }
    }
    info->kind = (attrs & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::kDirectory
                                                    : FileKind::kRegular;
    info->read_only = (attrs & FILE_ATTRIBUTE_READONLY) != 0;
    return 0;
  }

  int ListDirectory(const std::string& dir,
                    std::vector<std::string>* names) override {
    std::wstring pattern = Wide(dir.empty() ? std::string("*") : dir + "*");
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) {
      return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : LastError();
    }
    do {
      std::string name = Narrow(found.cFileName);
      if (name != "." && name != "..") names->push_back(name);
    } while (FindNextFileW(h, &found));
    DWORD error = GetLastError();
    FindClose(h);
    return error == ERROR_NO_MORE_FILES ? 0 : -ErrnoOf(error);
  }

  int Remove(const std::string& path) override {
    return DeleteFileW(Wide(path).c_str()) ? 0 : LastError();
  }

  int Rename(const std::string& from, const std::string& to) override {
    // One step, and on disk before it returns.
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : LastError();
  }

  // A rename is written through to the disk already.
  int SyncDirectory(const std::string&) override { return 0; }

  int LockDirectory() override {
    // A named mutex for the full name of the directory: it creates no file
    // and is given up when the process ends, however it ends.
    wchar_t full[32768];
    DWORD n = GetFullPathNameW(L".", 32768, full, nullptr);
    if (n == 0 || n >= 32768) return LastError();
    CharLowerBuffW(full, n);
    uint64_t hash = 14695981039346656037ull;
    for (DWORD i = 0; i < n; ++i) {
      hash = (hash ^ static_cast<uint64_t>(full[i])) * 1099511628211ull;
    }
    wchar_t name[64];
    swprintf(name, 64, L"Global\\zandorel-%016llx",
             static_cast<unsigned long long>(hash));
    HANDLE m = CreateMutexW(nullptr, FALSE, name);
    if (m == nullptr) return LastError();
    DWORD wait = WaitForSingleObject(m, 0);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) return Keep(m);
    CloseHandle(m);
    return -EWOULDBLOCK;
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

  int TakeBreak() override {
    return static_cast<int>(InterlockedExchange(&pending_break, 0));
  }

 private:
  int Keep(HANDLE h) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < handles_.size(); ++i) {
      if (handles_[i] == nullptr) {
        handles_[i] = h;
        return static_cast<int>(i);
      }
    }
    handles_.push_back(h);
    return static_cast<int>(handles_.size() - 1);
  }

  HANDLE Handle(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd < 0 || static_cast<size_t>(fd) >= handles_.size()) {
      return INVALID_HANDLE_VALUE;
    }
    return handles_[static_cast<size_t>(fd)];
  }

  void Release(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd >= 0 && static_cast<size_t>(fd) < handles_.size()) {
      handles_[static_cast<size_t>(fd)] = nullptr;
    }
  }

  // Writes `bytes` with each line ended by CR LF, as the console expects.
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

std::string_view HelpSwitch() { return "/?"; }

void PrepareProcess() {
  // A nightly run has no one to answer a dialog box about a drive.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

void InstallBreakHandlers() { SetConsoleCtrlHandler(OnBreak, TRUE); }

void RaiseDefault(int) { ExitProcess(kControlCExit); }

}  // namespace zw
