// Helpers for the tests of the library and the programs.
#ifndef ZW_COMMON_TESTING_H_
#define ZW_COMMON_TESTING_H_

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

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

// The real system with a settable clock and a recorded console.
class FakeOs : public OsWrapper {
 public:
  FakeOs() : OsWrapper(&SystemOs()) {}
  LocalTime Now() override { return now; }
  int ConsoleWrite(std::string_view b) override {
    console += b;
    return 0;
  }
  int ErrorWrite(std::string_view b) override {
    errors += b;
    return 0;
  }
  bool ConsoleIsTerminal() override { return terminal; }
  // The lock lasts as long as the process; runs made in one test process
  // take none.
  int LockDirectory() override { return lock_result; }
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
};

}  // namespace zw::testing

#endif  // ZW_COMMON_TESTING_H_
