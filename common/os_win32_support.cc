// What the Windows implementation of Os stands on: texts in both widths,
// error values, the rights of files, and entries judged on their handles.
#include "os_win32.h"
// clang-format off
#include <accctrl.h>
#include <aclapi.h>
#include <winioctl.h>
// clang-format on

#include <cerrno>
#include <cstring>
#include <cwctype>

namespace zw::win32 {

std::wstring Wide(const std::string& s) {
  if (s.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()),
                              nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()),
                      w.data(), n);
  return w;
}

std::string Narrow(const wchar_t* w, size_t n, UINT code_page) {
  int size = WideCharToMultiByte(code_page, 0, w, static_cast<int>(n), nullptr,
                                 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(code_page, 0, w, static_cast<int>(n), s.data(), size,
                      nullptr, nullptr);
  return s;
}

UINT ConsoleCodePage() {
  UINT page = GetConsoleOutputCP();
  return page != 0 ? page : CP_OEMCP;
}

std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
  auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  std::vector<std::wstring> args(1);
  size_t i = 0;
  for (bool quoted = false; i < line.size(); ++i) {
    if (line[i] == L'"') {
      quoted = !quoted;
    } else if (!quoted && blank(line[i])) {
      break;
    } else {
      args[0] += line[i];
    }
  }
  for (;;) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i == line.size()) return args;
    std::wstring arg;
    bool quoted = false;
    while (i < line.size() && (quoted || !blank(line[i]))) {
      if (line[i] == L'\\') {
        size_t run = 0;
        for (; i < line.size() && line[i] == L'\\'; ++i) ++run;
        bool quote = i < line.size() && line[i] == L'"';
        arg.append(quote ? run / 2 : run, L'\\');
        if (quote && run % 2 == 1) {
          arg += L'"';
          ++i;
        }
        // After an even run the quote groups, as any quote.
      } else if (line[i] == L'"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          arg += L'"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg += line[i++];
      }
    }
    args.push_back(std::move(arg));
  }
}

namespace {

// The errno value that classifies a Win32 error.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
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
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    default:
      return EIO;
  }
}

// The Win32 error that stands for an errno value made here, for its text.
DWORD Win32ErrorOf(int kind) {
  switch (kind) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EBUSY:
      return ERROR_SHARING_VIOLATION;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EMFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOTDIR:
      return ERROR_DIRECTORY;
    case ENXIO:
      return ERROR_NOT_READY;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    case EWOULDBLOCK:
      return ERROR_LOCK_VIOLATION;
    default:
      return ERROR_GEN_FAILURE;
  }
}

}  // namespace

int ErrorValue(DWORD error) {
  int code = error <= 0x7FFF ? static_cast<int>(error) << 16 : 0;
  return -(ErrnoOf(error) | code);
}

int LastError() { return ErrorValue(GetLastError()); }

std::string ErrorText(int err) {
  int value = err < 0 ? -err : err;
  DWORD code = static_cast<DWORD>(value >> 16);
  if (code == 0) code = Win32ErrorOf(value & kErrorKindMask);
  wchar_t text[512];
  DWORD n =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, text, 512, nullptr);
  while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' ||
                   text[n - 1] == L' ')) {
    --n;
  }
  if (n == 0) return std::strerror(value & kErrorKindMask);
  // In the code page the console (or the file it was sent to) reads.
  return Narrow(text, n, ConsoleCodePage());
}

namespace {

// The SID of the user this process runs as, in `buf`.
PSID CurrentUser(std::string& buf) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return nullptr;
  }
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  buf.assign(size, '\0');
  bool ok = size != 0 &&
            GetTokenInformation(token, TokenUser, buf.data(), size, &size);
  CloseHandle(token);
  return ok ? reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid : nullptr;
}

}  // namespace

void JudgeOwner(HANDLE h, Entry* entry) {
  entry->mine = false;
  entry->owner = 1;  // someone
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                      nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS) {
    return;
  }
  // Asked once: the user does not change during a run. The SID is kept by
  // itself: the token's answer points into its own buffer.
  static const std::string me = [] {
    std::string buf;
    PSID sid = CurrentUser(buf);
    if (sid == nullptr) return std::string();
    return std::string(static_cast<const char*>(sid), GetLengthSid(sid));
  }();
  if (!me.empty()) {
    entry->mine = EqualSid(const_cast<char*>(me.data()), owner) != 0;
  }
  // The system's own: the root of POSIX.
  for (WELL_KNOWN_SID_TYPE system :
       {WinLocalSystemSid, WinBuiltinAdministratorsSid}) {
    if (IsWellKnownSid(owner, system)) entry->owner = 0;
  }
  LocalFree(sd);
}

namespace {

// The account name of `sid` in the console's code page, or empty.
std::string AccountName(PSID sid) {
  wchar_t name[256];
  wchar_t domain[256];
  DWORD n = 256;
  DWORD d = 256;
  SID_NAME_USE use;
  if (!LookupAccountSidW(nullptr, sid, name, &n, domain, &d, &use)) return {};
  return Narrow(name, n, ConsoleCodePage());
}

}  // namespace

int OwnerOf(const std::string& path, Ownership* owners) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD rc = GetNamedSecurityInfoW(Wide(path).c_str(), SE_FILE_OBJECT,
                                   OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                   nullptr, nullptr, &sd);
  if (rc != ERROR_SUCCESS) return ErrorValue(rc);
  std::string buf;
  PSID me = CurrentUser(buf);
  owners->mine = me != nullptr && EqualSid(me, owner);
  owners->owner = AccountName(owner);
  owners->user = me != nullptr ? AccountName(me) : std::string();
  owners->root = IsWellKnownSid(owner, WinLocalSystemSid) ||
                 IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
  LocalFree(sd);
  return 0;
}

PrivateSecurity::PrivateSecurity(bool folder) {
  PSID user = CurrentUser(user_);
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  if (user == nullptr ||
      !AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0,
                                0, 0, 0, &system_) ||
      !AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &administrators_)) {
    return;
  }
  EXPLICIT_ACCESSW ea[3] = {};
  PSID sids[3] = {user, system_, administrators_};
  ULONG count = folder ? 3 : 2;
  for (ULONG i = 0; i < count; ++i) {
    ea[i].grfAccessPermissions = GENERIC_ALL;
    ea[i].grfAccessMode = SET_ACCESS;
    ea[i].grfInheritance =
        folder ? SUB_CONTAINERS_AND_OBJECTS_INHERIT : NO_INHERITANCE;
    ea[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    ea[i].Trustee.TrusteeType = TRUSTEE_IS_USER;
    ea[i].Trustee.ptstrName = static_cast<LPWSTR>(sids[i]);
  }
  if (SetEntriesInAclW(count, ea, nullptr, &acl_) != ERROR_SUCCESS) return;
  InitializeSecurityDescriptor(&sd_, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&sd_, TRUE, acl_, FALSE);
  // The user's own, also for an administrator, whose files are otherwise
  // the Administrators group's: a leftover of a run is known by its owner.
  SetSecurityDescriptorOwner(&sd_, user, FALSE);
  // Nothing the directory passes on is added.
  SetSecurityDescriptorControl(&sd_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  attributes_ = {sizeof attributes_, &sd_, FALSE};
  ok_ = true;
}

PrivateSecurity::~PrivateSecurity() {
  if (acl_ != nullptr) LocalFree(acl_);
  if (system_ != nullptr) FreeSid(system_);
  if (administrators_ != nullptr) FreeSid(administrators_);
}

int OthersMayChange(HANDLE h, bool* others) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD rc = GetSecurityInfo(
      h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
      &owner, nullptr, &dacl, nullptr, &sd);
  if (rc != ERROR_SUCCESS) return ErrorValue(rc);
  std::string buf;
  PSID me = CurrentUser(buf);
  // The rights that add, remove or rename entries, or give them to
  // someone who then may.
  constexpr DWORD kChanges = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY |
                             FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                             WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
  *others = dacl == nullptr;  // no list: everyone may do anything
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount && !*others; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    auto* header = static_cast<ACE_HEADER*>(ace);
    // What only its children inherit does not reach the folder itself.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE ||
        (header->AceFlags & INHERIT_ONLY_ACE) != 0) {
      continue;
    }
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if ((allowed->Mask & kChanges) == 0) continue;
    PSID sid = &allowed->SidStart;
    bool own = (me != nullptr && EqualSid(sid, me)) || EqualSid(sid, owner) ||
               IsWellKnownSid(sid, WinLocalSystemSid) ||
               IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
               IsWellKnownSid(sid, WinCreatorOwnerSid);
    *others = !own;
  }
  LocalFree(sd);
  return 0;
}

int IsPrivate(HANDLE h, bool* is_private) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD rc = GetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                             nullptr, nullptr, &dacl, nullptr, &sd);
  if (rc != ERROR_SUCCESS) return ErrorValue(rc);
  std::string buf;
  PSID me = CurrentUser(buf);
  *is_private = dacl != nullptr && me != nullptr;
  for (DWORD i = 0; *is_private && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    *is_private = EqualSid(sid, me) || IsWellKnownSid(sid, WinLocalSystemSid) ||
                  IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
  }
  LocalFree(sd);
  return 0;
}

int FinalPath(HANDLE h, std::wstring* path) {
  std::wstring buf(32768, L'\0');
  DWORD n =
      GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= buf.size()) return LastError();
  buf.resize(n);
  while (buf.size() > 1 && (buf.back() == L'\\' || buf.back() == L'/')) {
    buf.pop_back();
  }
  *path = std::move(buf);
  return 0;
}

bool StableIds(HANDLE h) {
  wchar_t system[MAX_PATH + 1] = {};
  if (!GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, nullptr,
                                     system, MAX_PATH + 1)) {
    return true;
  }
  std::wstring name = system;
  return name != L"FAT" && name != L"FAT32" && name != L"exFAT";
}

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

namespace {

// The layout of the reparse data of a symbolic link or a junction.
struct ReparseData {
  ULONG tag;
  USHORT data_length;
  USHORT reserved;
  USHORT substitute_offset;
  USHORT substitute_length;
  USHORT print_offset;
  USHORT print_length;
  // A symbolic link has a ULONG of flags here; then the names.
};
constexpr ULONG kSymlinkRelative = 1;

// Reads where the link open on `h` (the reparse point itself) leads. Returns
// 0 and sets `target`, 1 when it is no link that leads to a name (another
// kind of reparse point), or an error.
int ReadLink(HANDLE h, const std::wstring& name, std::string* target) {
  std::string buf(MAXIMUM_REPARSE_DATA_BUFFER_SIZE, '\0');
  DWORD got = 0;
  if (!DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, buf.data(),
                       static_cast<DWORD>(buf.size()), &got, nullptr)) {
    // Marked as one, but no reparse point to read (wine marks the mount
    // points of its Z: drive, such as Z:\dev): the entry itself.
    if (GetLastError() == ERROR_NOT_A_REPARSE_POINT) return 1;
    return LastError();
  }
  ReparseData data;
  if (got < sizeof data) return -EIO;
  std::memcpy(&data, buf.data(), sizeof data);
  size_t names = sizeof data;
  bool relative = false;
  if (data.tag == IO_REPARSE_TAG_SYMLINK) {
    ULONG flags;
    std::memcpy(&flags, buf.data() + names, sizeof flags);
    relative = (flags & kSymlinkRelative) != 0;
    names += sizeof flags;
  } else if (data.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return 1;
  }
  if (names + data.substitute_offset + data.substitute_length > got) {
    return -EIO;
  }
  std::wstring text(data.substitute_length / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), buf.data() + names + data.substitute_offset,
              data.substitute_length);
  if (text.starts_with(L"\\??\\UNC\\")) {
    text = L"\\\\" + text.substr(8);
  } else if (text.starts_with(L"\\??\\")) {
    text = text.substr(4);
  }
  if (relative) {
    size_t slash = name.find_last_of(L"/\\");
    if (slash != std::wstring::npos) text = name.substr(0, slash + 1) + text;
  }
  // With forward slashes, as the names the programs give: the file
  // services split a path at them.
  for (wchar_t& c : text) {
    if (c == L'\\') c = L'/';
  }
  *target = Narrow(text.data(), text.size());
  return 0;
}

}  // namespace

int64_t NanosecondsOf(FILETIME t) {
  // FILETIME counts 100 ns from 1601; the seam counts ns from 1970.
  int64_t ticks = static_cast<int64_t>(
      (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  return (ticks - 116444736000000000LL) * 100;
}

FILETIME FileTimeOf(int64_t nanoseconds) {
  uint64_t ticks =
      static_cast<uint64_t>(nanoseconds / 100 + 116444736000000000LL);
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(ticks);
  t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return t;
}

int DescribeEntry(HANDLE h, const std::wstring& name, Entry* entry) {
  *entry = Entry{};
  if (GetFileType(h) != FILE_TYPE_DISK) {
    entry->kind = FileKind::kOther;
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return LastError();
  DWORD attrs = info.dwFileAttributes;
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
    int rc = ReadLink(h, name, &entry->target);
    if (rc < 0) return rc;
    if (rc == 0) {
      entry->kind = FileKind::kLink;
      JudgeOwner(h, entry);
      return 0;
    }
    // Another kind of reparse point (a file kept elsewhere by the
    // system): the file itself.
  }
  entry->kind = (attrs & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::kDirectory
                                                   : FileKind::kRegular;
  // A folder's read-only attribute asks Explorer to look for its
  // desktop.ini and protects none of its entries: a folder is never
  // read-only.
  entry->read_only = (attrs & FILE_ATTRIBUTE_READONLY) != 0 &&
                     entry->kind != FileKind::kDirectory;
  entry->hidden = (attrs & FILE_ATTRIBUTE_HIDDEN) != 0;
  entry->system = (attrs & FILE_ATTRIBUTE_SYSTEM) != 0;
  entry->names = info.nNumberOfLinks;
  entry->volume = info.dwVolumeSerialNumber;
  entry->mount = entry->volume;
  entry->id =
      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  entry->modified = NanosecondsOf(info.ftLastWriteTime);
  entry->born = NanosecondsOf(info.ftCreationTime);
  JudgeOwner(h, entry);
  entry->size =
      (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return 0;
}

}  // namespace zw::win32
