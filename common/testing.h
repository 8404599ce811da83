// Helpers for the tests of the library and the programs.
#ifndef ZW_COMMON_TESTING_H_
#define ZW_COMMON_TESTING_H_

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>

#include "failure.h"
#include "os.h"

namespace zw::testing {

// Makes a fresh folder the current directory for the life of the object.
class ScopedTempDir {
 public:
  ScopedTempDir() {
    std::random_device random;
    for (;;) {
      path_ = std::filesystem::temp_directory_path() /
              ("zwtest." + std::to_string(random()));
      if (std::filesystem::create_directory(path_)) break;
    }
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~ScopedTempDir() {
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path old_;
};

inline void WriteFile(const std::filesystem::path& path,
                      const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Clears the owner write bit: the DOS read-only attribute.
inline void MakeReadOnly(const std::filesystem::path& path) {
  std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
}

// The failure that `f` ends with; its number is 0 when it succeeds.
inline Failure FailureFrom(auto&& f) {
  try {
    f();
  } catch (const Failure& failure) {
    return failure;
  }
  return Failure{0, {}, {}};
}

// The failure number that `f` ends with, or 0 when it succeeds.
inline int FailureOf(auto&& f) { return FailureFrom(f).number; }

// The real system's files with a settable clock, a recorded console, and a
// process that the runs made in a test do not touch: no break handler is
// installed, a break is set by the test, and the end by a break is recorded.
// Links (which wine cannot make) and the hidden and system attributes (which
// POSIX has not) can be scripted at a path.
class FakeOs : public OsWrapper {
 public:
  FakeOs() : OsWrapper(&SystemOs()) {}
  int OpenEntry(const Handle& dir, const std::string& name, Access access,
                bool create, Entry* entry, Handle* handle) override {
    if (auto link = links.find(name); link != links.end()) {
      *handle = Handle();
      return Pass("OpenEntry", [&] {
        *entry = Entry{};
        entry->kind = FileKind::kLink;
        entry->target = link->second.target;
        entry->mine = link->second.mine;
        entry->owner = link->second.root ? 0 : 1001;
        return 0;
      });
    }
    int rc = OsWrapper::OpenEntry(dir, name, access, create, entry, handle);
    if (auto a = attributes.find(name); rc == 0 && a != attributes.end()) {
      entry->hidden = a->second.find('h') != std::string::npos;
      entry->system = a->second.find('s') != std::string::npos;
    }
    return rc;
  }
  // A scripted link is listed like any other name.
  int ListDirectory(const Handle& dir, const NameVisitor& each) override {
    std::map<std::string, ScriptedLink> unlisted = links;
    int rc = OsWrapper::ListDirectory(dir, [&](std::string_view name) {
      unlisted.erase(std::string(name));
      each(name);
    });
    if (rc == 0) {
      for (const auto& link : unlisted) each(link.first);
    }
    return rc;
  }
  void PrepareProcess() override {}
  void WatchBreaks() override { watching_breaks = true; }
  void EndOnBreaks() override {}
  void EndByBreak(int signal) override { ended_by = signal; }
  LocalTime Now() override { return now; }
  int ConsoleWrite(std::string_view b) override {
    return Pass("ConsoleWrite", [&] {
      console += b;
      return 0;
    });
  }
  int ErrorWrite(std::string_view b) override {
    return Pass("ErrorWrite", [&] {
      errors += b;
      return 0;
    });
  }
  bool ConsoleIsTerminal() override { return terminal; }
  // The lock lasts as long as the process; runs made in one test process
  // take none.
  int LockDirectory() override {
    return Pass("LockDirectory", [&] { return lock_result; });
  }
  int TakeBreak() override {
    int s = pending_break;
    pending_break = 0;
    return s;
  }

  LocalTime now;
  std::string console;
  std::string errors;
  bool terminal = false;
  int lock_result = 0;
  int pending_break = 0;
  bool watching_breaks = false;
  int ended_by = 0;
  // Scripted links: the name (in any directory), where the link leads, and
  // whose it is: the running user's own, root's, or another user's.
  struct ScriptedLink {
    std::string target;
    bool mine = false;
    bool root = false;
  };
  std::map<std::string, ScriptedLink> links;
  // Scripted attributes of a name: "h" hidden, "s" system.
  std::map<std::string, std::string> attributes;
};

}  // namespace zw::testing

#endif  // ZW_COMMON_TESTING_H_
