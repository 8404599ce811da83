// The contract suite's view of Windows (and of wine, which runs it here).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// clang-format off
#include <aclapi.h>
// clang-format on
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "os.h"
#include "os_testing.h"
#include "os_win32.h"

namespace zw::testing {

namespace fs = std::filesystem;

// The Platform is built once, on the first call, and every later call returns that same object.
// Wine is told apart from Windows by whether ntdll exports wine_get_version. Under wine,
// rights_follow_changes and links_the_handle are false; everything else is the same on both.
const Platform& ThisPlatform() {
  static const Platform platform = [] {
    Platform p;
    p.name = "Windows";
    // Links need a privilege, and wine makes none (mklink does nothing):
    // the suite scripts them instead.
    p.links = false;
    p.fifos = false;
    p.dos_attributes = true;
    p.null_device = "NUL";
    p.help_switch = "/?";
    p.break_word = "Ctrl-C";
    p.lock_word = "Resource Monitor";
    p.read_only_word = "attrib -r";
    p.separator = '\\';
    p.removes_by_handle = true;
    bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"),
                               "wine_get_version") != nullptr;
    p.rights_follow_changes = !wine;
    p.links_the_handle = !wine;
    return p;
  }();
  return platform;
}

// The names here must match the names in DeliverBreak's kEvents, because DeliverBreak looks events
// up by name.
std::vector<BreakEvent> BreakEvents() {
  return {{"Ctrl-C", kSigInt},
          {"Ctrl-Break", kSigInt},
          {"closing the console", kSigTerm},
          {"logoff", kSigTerm},
          {"shutdown", kSigTerm}};
}

void DeliverBreak(const BreakEvent& event) {
  // Maps each break name to its console control code. A name with no match records a non-fatal
  // failure, and nothing is delivered.
  static const std::vector<std::pair<std::string, DWORD>> kEvents = {
      {"Ctrl-C", CTRL_C_EVENT},
      {"Ctrl-Break", CTRL_BREAK_EVENT},
      {"closing the console", CTRL_CLOSE_EVENT},
      {"logoff", CTRL_LOGOFF_EVENT},
      {"shutdown", CTRL_SHUTDOWN_EVENT}};
  for (const auto& [name, code] : kEvents) {
    if (name != event.name) continue;
    // On a thread of its own, as the system calls the handler; after a
    // close it waits for the process to end itself.
    std::thread([c = code] { win32::OnConsoleEvent(c); }).detach();
    return;
  }
  ADD_FAILURE() << "no console event " << event.name;
}

// Matches the status that OnConsoleEvent and EndByBreak pass to ExitProcess, which is 128 plus the
// signal number.
std::function<bool(int)> EndedByBreak(int signal) {
  return ::testing::ExitedWithCode(128 + signal);
}

// __argc and __argv are the runtime's narrow copies of main's arguments.
MainArguments ArgumentsOfMain() { return {__argc, __argv}; }

// After this, GetStdHandle returns null for all three handles. WriteLines in os_win32.cc takes a
// null handle as the null device and returns 0.
void CloseStandardHandles() {
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    CloseHandle(GetStdHandle(which));
    SetStdHandle(which, nullptr);
  }
}

void MakeHidden(const fs::path& path) {
  // SetFileAttributesW replaces the whole attribute set, so the path ends up with only this
  // attribute. The same holds in MakeSystem.
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
}

void MakeSystem(const fs::path& path) {
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_SYSTEM));
}

// These stubs only record a non-fatal failure. TheOtherUser also returns a default-constructed
// value.
void MakeFifo(const fs::path&) { ADD_FAILURE() << "no FIFOs here"; }

OtherUser TheOtherUser() {
  ADD_FAILURE() << "no owners here";
  return {};
}

void ChangeOwner(const fs::path&, uint32_t, uint32_t) {
  ADD_FAILURE() << "no owners here";
}

void BecomeTheOtherUser() { ADD_FAILURE() << "no owners here"; }

void MakeLink(const fs::path&, const fs::path&, LinkOwner) {
  ADD_FAILURE() << "no links here";
}

namespace {

// The SID of the user running the tests.
std::string CurrentUser() {
  // Returns the raw TOKEN_USER bytes, not text. Callers reinterpret the data as TOKEN_USER, whose
  // Sid points into this same buffer, so the string must outlive every use of that PSID. If the
  // token cannot be opened, it returns an empty string.
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  // The first call has no buffer, so it only reports the size needed. The second call fills a
  // buffer of that size.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buf(size, '\0');
  GetTokenInformation(token, TokenUser, buf.data(), size, &size);
  CloseHandle(token);
  return buf;
}

// Reads the list of rights of `path` back: the SIDs it allows, and
// whether it is protected from what the folder above passes on.
bool ReadRights(const fs::path& path, std::vector<std::string>* allowed,
                bool* is_protected = nullptr) {
  // dacl points into sd, so it stays valid only until sd is released by LocalFree below.
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &sd) != ERROR_SUCCESS) {
    return false;
  }
  if (is_protected != nullptr) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    *is_protected = GetSecurityDescriptorControl(sd, &control, &revision) &&
                    (control & SE_DACL_PROTECTED) != 0;
  }
  // A null DACL gives an empty list. Deny entries and other entry types are skipped. Each allowed
  // SID is copied as its raw bytes, GetLengthSid long, so the strings can be compared byte for
  // byte.
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace;
    if (!GetAce(dacl, i, &ace)) continue;
    auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    allowed->emplace_back(static_cast<char*>(sid),
                          static_cast<size_t>(GetLengthSid(sid)));
  }
  // Sorting lets two lists be compared with == whatever the order of their entries, as
  // HasNewFileAccess does. Duplicates are kept.
  std::sort(allowed->begin(), allowed->end());
  LocalFree(sd);
  return true;
}

}  // namespace

// Returns true only if there is at least one allow entry and every allowed SID is either the
// current user or LocalSystem. For example, {user, SYSTEM} gives true and {user, Everyone} gives
// false.
bool IsPrivate(const fs::path& path) {
  std::vector<std::string> allowed;
  if (!ReadRights(path, &allowed)) return false;
  std::string user_buf = CurrentUser();
  if (user_buf.empty()) return false;
  PSID user = reinterpret_cast<TOKEN_USER*>(user_buf.data())->User.Sid;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID system;
  AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0,
                           0, &system);
  // Starting from false on an empty list means a DACL that grants nothing, or a null DACL, never
  // counts as private.
  bool only_us = !allowed.empty();
  for (std::string& sid : allowed) {
    only_us =
        only_us && (EqualSid(sid.data(), user) || EqualSid(sid.data(), system));
  }
  FreeSid(system);
  return only_us;
}

// Returns a default value; GiveToTheOtherUser below does nothing.
OwnerAndMode OwnerAndModeOf(const fs::path&) { return {}; }

void GiveToTheOtherUser(const fs::path&) {}

// Unlike IsPrivate, this also accepts Administrators. It also requires the DACL to be protected
// from inherited rights, except where rights_follow_changes is false.
bool IsPrivateFolder(const fs::path& path) {
  std::vector<std::string> allowed;
  bool is_protected = false;
  if (!ReadRights(path, &allowed, &is_protected) || allowed.empty()) {
    return false;
  }
  // Nothing the folder above passes on (which wine does not keep).
  if (!is_protected && ThisPlatform().rights_follow_changes) return false;
  std::string user_buf = CurrentUser();
  if (user_buf.empty()) return false;
  PSID user = reinterpret_cast<TOKEN_USER*>(user_buf.data())->User.Sid;
  for (std::string& sid : allowed) {
    if (!EqualSid(sid.data(), user) &&
        !IsWellKnownSid(sid.data(), WinLocalSystemSid) &&
        !IsWellKnownSid(sid.data(), WinBuiltinAdministratorsSid)) {
      return false;
    }
  }
  return true;
}

// Merges a GENERIC_ALL grant for Everyone into the DACL the path already has. Subfolders and files
// inherit the grant.
void LetEveryoneChange(const fs::path& path) {
  PSID everyone = nullptr;
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0,
                                       0, 0, 0, 0, &everyone));
  EXPLICIT_ACCESSW ea = {};
  ea.grfAccessPermissions = GENERIC_ALL;
  ea.grfAccessMode = GRANT_ACCESS;
  ea.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  ea.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  ea.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  // With TRUSTEE_IS_SID, the ptstrName field carries the PSID itself, so the cast only
  // reinterprets the pointer.
  ea.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
  PACL old = nullptr, acl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  &old, nullptr, &sd),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(SetEntriesInAclW(1, &ea, old, &acl),
            static_cast<DWORD>(ERROR_SUCCESS));
  // SetNamedSecurityInfoW takes a non-const LPWSTR, so it is given a writable copy of the path.
  std::wstring name = path.wstring();
  ASSERT_EQ(SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  acl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  LocalFree(acl);
  LocalFree(sd);
  FreeSid(everyone);
}

bool HasNewFileAccess(const fs::path& path) {
  // The rights of a file made beside it with nothing asked for.
  fs::path reference = path.parent_path() / "zwtest-reference.tmp";
  // The reference file is created with no security attributes, so it takes exactly what the folder
  // passes on. CREATE_NEW fails if the reference file already exists, and then the answer is
  // false.
  HANDLE h = CreateFileW(reference.c_str(), GENERIC_WRITE, 0, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  std::vector<std::string> expected, allowed;
  bool ok = ReadRights(reference, &expected) && ReadRights(path, &allowed);
  // The reference file is deleted whether or not the reads succeeded.
  DeleteFileW(reference.c_str());
  return ok && allowed == expected;
}

fs::path SecondPathToCurrentDirectory() {
  // Wine maps the root of the Unix file system to drive Z:, so the Unix path
  // of a folder on C: is a second drive letter onto it. On Windows itself a
  // drive letter is made for it, as subst does.
  using UnixName = char*(CDECL*)(const wchar_t*);
  // The wine export is looked up in kernel32. It is null on Windows, which selects the
  // drive-letter branch below.
  auto unix_name =
      reinterpret_cast<UnixName>(reinterpret_cast<void*>(GetProcAddress(
          GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  std::wstring here = fs::current_path().wstring();
  if (unix_name != nullptr) {
    char* name = unix_name(here.c_str());
    std::string path = std::string("Z:") + name;
    // The Unix name is allocated on the process heap, so it is freed with HeapFree once it has
    // been copied. For example, a Unix path /a/b comes back as Z:/a/b.
    HeapFree(GetProcessHeap(), 0, name);
    return fs::path(path);
  }
  // Letters are tried from Z down to D, and A to C are never taken. A letter is free when it has
  // no root directory. The first free letter is mapped onto the current directory, and its root is
  // returned.
  for (wchar_t drive = L'Z'; drive >= L'D'; --drive) {
    std::wstring letter = std::wstring(1, drive) + L":";
    if (GetDriveTypeW((letter + L"\\").c_str()) != DRIVE_NO_ROOT_DIR) continue;
    if (DefineDosDeviceW(0, letter.c_str(), here.c_str())) {
      return fs::path(letter + L"\\");
    }
  }
  ADD_FAILURE() << "no drive letter free";
  // Returns the current path so that the test can go on, with the failure already recorded.
  return fs::current_path();
}

// Gets the system's message for ERROR_FILE_NOT_FOUND, capped at 512 wide characters.
std::string TextOfMissingFile() {
  wchar_t text[512];
  DWORD n =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, ERROR_FILE_NOT_FOUND, 0, text, 512, nullptr);
  // System messages end with a line break. Trailing CR, LF and spaces are stripped so the text can
  // be matched inside a program's output.
  while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' ||
                   text[n - 1] == L' ')) {
    --n;
  }
  // In the code page of the console, where the programs write it.
  UINT page = GetConsoleOutputCP();
  // GetConsoleOutputCP returns 0 when the process has no console. In that case the OEM code page
  // is used.
  if (page == 0) page = CP_OEMCP;
  // The first call measures the converted size, and the second call converts into a buffer of that
  // size. A message of length 0 gives an empty string.
  int size = WideCharToMultiByte(page, 0, text, static_cast<int>(n), nullptr, 0,
                                 nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(page, 0, text, static_cast<int>(n), out.data(), size,
                      nullptr, nullptr);
  return out;
}

}  // namespace zw::testing
