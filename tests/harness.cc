#include "harness.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <sstream>

#include "text_fields.h"

extern char** environ;

namespace zw::e2e {
namespace {

// Reads the program's standard output and standard error together, as
// they come, until both end, so that a program that writes much to one
// while the other is read is never held on a full pipe.
void Drain(int out_fd, std::string* out, int err_fd, std::string* err) {
  struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* into[2] = {out, err};
  char buf[4096];
  for (int open = 2; open > 0;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {  // a terminal whose program has ended says EIO
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      into[i]->append(buf, static_cast<size_t>(n));
    }
  }
}

// The clock library keeps a shared-memory segment and a semaphore per
// process, named by its process id, and a program that is killed leaves them
// behind. A later process that happens to get the same id would then take
// another path through the library's start-up, with other system calls, so
// the files of dead processes are removed before each run.
void RemoveStaleClockFiles() {
  static const std::regex name_re(
      R"(^(?:faketime_shm_|sem\.faketime_sem_)(\d+)$)");
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/dev/shm", ec)) {
    std::string name = e.path().filename().string();
    std::smatch m;
    if (!std::regex_match(name, m, name_re)) continue;
    pid_t pid = static_cast<pid_t>(std::stol(m[1]));
    if (::kill(pid, 0) != 0 && errno == ESRCH)
      std::filesystem::remove(e.path(), ec);
  }
}

// Waits (at most ten seconds) until a process that runs `program` has the
// file `path` open, and returns its id (0 when none came). The process may
// be a child of a wrapper such as strace.
pid_t WaitUntilOpen(const std::filesystem::path& program,
                    const std::filesystem::path& path) {
  for (int tries = 0; tries < 2000; ++tries, ::usleep(5000)) {
    std::error_code ec;
    for (const auto& p : std::filesystem::directory_iterator("/proc", ec)) {
      std::string name = p.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code ec2;
      if (std::filesystem::read_symlink(p.path() / "exe", ec2) != program)
        continue;
      for (const auto& e :
           std::filesystem::directory_iterator(p.path() / "fd", ec2)) {
        if (std::filesystem::read_symlink(e.path(), ec2) == path)
          return static_cast<pid_t>(std::stol(name));
      }
    }
  }
  return 0;
}

// Whether a user who is neither the owner nor in the group reaches `path`:
// every folder from / down to it searchable by others, and the file
// readable and runnable by them.
bool OthersReach(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return false;
  auto allows = [&](const fs::path& p, fs::perms bits) {
    fs::perms mode = fs::status(p, ec).permissions();
    return !ec && (mode & bits) == bits;
  };
  if (!allows(absolute, fs::perms::others_read | fs::perms::others_exec)) {
    return false;
  }
  for (fs::path dir = absolute.parent_path();; dir = dir.parent_path()) {
    if (!allows(dir, fs::perms::others_exec)) return false;
    if (dir == dir.root_path()) return true;
  }
}

// A copy of `path` that another user can run or load, in a folder of the
// suite's own made for it in the temporary directory (a clone under /root,
// mode 0700, is out of that user's reach), or `path` itself when that user
// reaches it. Each file is copied once; the folder goes with the suite.
std::string ReachableByOthers(const std::string& path) {
  namespace fs = std::filesystem;
  if (OthersReach(path)) return path;
  static std::map<std::string, std::string> copies;
  static const struct Folder {
    Folder() {
      std::random_device random;
      for (;;) {
        path = fs::temp_directory_path() /
               ("zwprograms." + std::to_string(random()));
        if (fs::create_directory(path)) break;
      }
      fs::permissions(path, fs::perms::owner_all | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    }
    ~Folder() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
    fs::path path;
  } folder;
  auto& copy = copies[path];
  if (copy.empty()) {
    // The copy keeps the file's name: the suite finds a running program by
    // its path.
    fs::path to = folder.path / std::to_string(copies.size());
    fs::create_directory(to);
    fs::permissions(to, fs::status(folder.path).permissions());
    to /= fs::path(path).filename();
    fs::copy_file(path, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
    copy = to.string();
  }
  if (!OthersReach(copy)) {
    ADD_FAILURE() << "no folder up to " << copy
                  << " lets another user through: set TMPDIR to one that "
                     "does";
  }
  return copy;
}

// Every test here runs the programs with their clock frozen; without the
// clock library there is nothing to run them with.
class ClockLibrary : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::string_view(ZW_FAKETIME_LIB).empty()) {
      GTEST_SKIP() << "libfaketime is missing (Debian package faketime): the "
                      "end-to-end tests freeze the programs' clock with it";
    }
  }
};
[[maybe_unused]] ::testing::Environment* const kClockLibrary =
    ::testing::AddGlobalTestEnvironment(new ClockLibrary);

}  // namespace

Outcome RunProgram(const std::string& program, const Options& options) {
  RemoveStaleClockFiles();
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view v = *e;
    if (v.starts_with("COMSPEC=") || v.starts_with("TZ=") ||
        v.starts_with("FAKETIME") || v.starts_with("LD_PRELOAD=")) {
      continue;
    }
    env.emplace_back(v);
  }
  // The program's clock: frozen local time through the preloaded library,
  // the one of the programs' architecture (libraries separated by blanks),
  // each where the user the program runs as reaches it.
  std::string preload = ClockLibraryPath();
  if (options.as_other_user) {
    std::istringstream libraries(preload);
    preload.clear();
    for (std::string library; libraries >> library;) {
      preload += (preload.empty() ? "" : " ") + ReachableByOthers(library);
    }
  }
  std::vector<std::string> clock = {
      "TZ=UTC", "LD_PRELOAD=" + preload, "FAKETIME=" + options.clock,
      "FAKETIME_DONT_FAKE_MONOTONIC=1",
      // The files' own times are the disk's: a copy keeps the original's.
      "NO_FAKE_STAT=1",
      // A sanitizer build must accept the preloaded library before it, and
      // cannot look for leaks under a tracer.
      options.wrapper.empty()
          ? "ASAN_OPTIONS=verify_asan_link_order=0"
          : "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
  if (options.real_clock) clock = {"TZ=UTC"};
  std::vector<std::string> wrapper = options.wrapper;
  // strace passes them on with -E, so that only the program loads the clock
  // library, never strace itself. qemu-user, which runs the Linux programs
  // of another architecture, likewise sets them with -E for the program
  // alone: no wrapper is given a clock library of another architecture.
  std::vector<std::string> emulator_args;
  const bool cross_linux = std::getenv("ZW_CROSS_BIN") != nullptr;
  for (const std::string& e : clock) {
    if (cross_linux) {
      emulator_args.insert(emulator_args.end(), {"-E", e});
    } else if (wrapper.empty() || wrapper[0] != "strace") {
      env.push_back(e);
    } else {
      wrapper.insert(wrapper.end(), {"-E", e});
    }
  }
  for (const std::string& e : options.env) env.push_back(e);
  // The programs of a cross build run under an emulator: the same tests,
  // the Windows programs' console lines with CR LF.
  const char* emulator = std::getenv("ZW_EMULATOR");
  const char* windows_bin = std::getenv("ZW_WINDOWS_BIN");
  const char* cross_bin = std::getenv("ZW_CROSS_BIN");
  std::string emulated = emulator != nullptr ? emulator : "";
  std::string path =
      windows_bin != nullptr ? std::string(windows_bin) + "/" + program + ".exe"
      : cross_bin != nullptr ? std::string(cross_bin) + "/" + program
                             : std::string(ZW_BIN_DIR) + "/" + program;
  // Another user may not reach the build (a clone under /root): that user
  // runs a copy.
  if (options.as_other_user) path = ReachableByOthers(path);
  std::vector<char*> argv;
  for (std::string& w : wrapper) argv.push_back(w.data());
  if (!emulated.empty()) argv.push_back(emulated.data());
  for (std::string& a : emulator_args) argv.push_back(a.data());
  argv.push_back(path.data());
  std::vector<std::string> args = options.args;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  if (options.terminal) {
    // Standard output becomes a pseudo-terminal that passes bytes unchanged.
    ::close(out[0]);
    ::close(out[1]);
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = 80;
    if (::openpty(&out[0], &out[1], nullptr, nullptr, &size) != 0) return {};
    struct termios raw;
    ::tcgetattr(out[1], &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(out[1], TCSANOW, &raw);
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    if (devnull > 2) ::close(devnull);
    for (int fd : options.closed) ::close(fd);
    if (options.as_other_user) {
      gid_t groups[] = {kOtherGroup, kOtherUsersSecondGroup};
      if (::setgroups(2, groups) != 0 || ::setgid(kOtherGroup) != 0 ||
          ::setuid(kOtherUser) != 0) {
        ::_exit(126);
      }
    }
    if (options.console_gone) {
      int gone[2];
      if (::pipe(gone) != 0) ::_exit(126);
      ::close(gone[0]);
      ::dup2(gone[1], 1);
      ::close(gone[1]);
    }
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (!options.signal_at.empty()) {
    // Under an emulator the process that runs the program is the
    // emulator's (qemu's; wine's is another, found by none).
    pid_t at = WaitUntilOpen(emulated.empty()
                                 ? std::filesystem::canonical(path)
                                 : std::filesystem::weakly_canonical(emulated),
                             std::filesystem::absolute(options.signal_at));
    if (options.while_open) options.while_open();
    if (options.signal != 0) ::kill(at != 0 ? at : pid, options.signal);
  }
  Outcome o;
  Drain(out[0], &o.out, err[0], &o.err);
  // What strace says of its own (a path it resolved) is not the program's.
  if (!options.wrapper.empty() && options.wrapper[0] == "strace") {
    std::string kept;
    size_t at = 0;
    while (at < o.err.size()) {
      size_t end = o.err.find('\n', at);
      end = end == std::string::npos ? o.err.size() : end + 1;
      if (o.err.compare(at, 8, "strace: ") != 0)
        kept += o.err.substr(at, end - at);
      at = end;
    }
    o.err = kept;
  }
  if (WindowsPrograms()) {
    std::erase(o.out, '\r');
    std::erase(o.err, '\r');
    std::replace(o.out.begin(), o.out.end(), '\\', '/');
    std::replace(o.err.begin(), o.err.end(), '\\', '/');
  }
  int status = 0;
  struct rusage usage = {};
  ::wait4(pid, &status, 0, &usage);
  o.max_rss_kb = usage.ru_maxrss;
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return o;
}

const std::string& GameBulletin() {
  static const std::string bulletin = [] {
    zw::testing::ScopedTempDir dir;
    SetUpGame("old bulletin\r\n");
    RunProgram("zwscore");
    return zw::testing::ReadFile("score.txt");
  }();
  return bulletin;
}

void EndlessFile(const std::string& name) {
  ::unlink(name.c_str());
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  std::string block(1 << 20, '\0');
  for (int i = 0; i < 4; ++i) {
    if (fd < 0 || ::write(fd, block.data(), block.size()) !=
                      static_cast<ssize_t>(block.size())) {
      std::abort();
    }
  }
  ::close(fd);
}

std::vector<std::string> SlowReads(const std::string& name) {
  return {"strace", "-qq",
          "-o",     "/dev/null",
          "-P",     name,
          "-e",     "trace=read",
          "-e",     "inject=read:delay_enter=300000"};
}

bool HaveStrace() {
  static const bool have = std::system("strace -V >/dev/null 2>&1") == 0;
  return have;
}

bool HaveTerminal() {
  static const bool have = [] {
    int master, slave;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      return false;
    }
    ::close(master);
    ::close(slave);
    return true;
  }();
  return have;
}

std::vector<std::string> DiskFullFor(const std::string& name) {
  return {
      "strace", "-qq", "-o",          "/dev/null", "-P",
      name,     "-e",  "trace=write", "-e",        "inject=write:error=ENOSPC"};
}

std::string WhyNoMounts() {
  FILE* p = ::popen("unshare -m true 2>&1", "r");
  if (p == nullptr) return "unshare cannot be started";
  std::string said;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p) != nullptr) said += buf;
  int status = ::pclose(p);
  if (status == 0) return "";
  while (!said.empty() && said.back() == '\n') said.pop_back();
  if (said.empty()) said = "unshare -m failed";
  return said + (::geteuid() == 0
                     ? " (the run is root's: where / is no mount point, as "
                       "in a chroot, no mount can be made private)"
                     : " (it needs root)");
}

std::vector<std::string> DiskFullAtRenameTo(const std::string& name) {
  const std::string calls = "rename,renameat,renameat2";
  return {"strace", "-qq",
          "-o",     "/dev/null",
          "-P",     name,
          "-e",     "trace=" + calls,
          "-e",     "inject=" + calls + ":error=ENOSPC:when=1"};
}

std::string ReportAt(std::string_view module, std::string_view message,
                     int step, int statement) {
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", step, statement);
  std::string padded(module);
  padded.resize(8, ' ');
  return "\n" + std::string(message) + " in line " + std::to_string(step) +
         " of module " + padded + " at address " + address + "\n";
}

bool WindowsPrograms() { return std::getenv("ZW_WINDOWS_BIN") != nullptr; }

std::string ClockLibraryPath() {
  const char* cross = std::getenv("ZW_CROSS_FAKETIME");
  return std::getenv("ZW_CROSS_BIN") != nullptr && cross != nullptr
             ? cross
             : ZW_FAKETIME_LIB;
}

std::string UsageOf(std::string_view program) {
  std::string help =
      WindowsPrograms() ? "--help | /? | --version" : "--help | --version";
  // zwansi names its flag, then the options that go alone.
  if (program == "zwansi") return "zwansi [--html] | " + help;
  return std::string(program) + " [" + help + "]";
}

std::string ReadOnlyWords(const std::string& file) {
  return "the file is read-only; " +
         std::string(WindowsPrograms() ? "attrib -r " : "chmod u+w ") + file +
         " makes it writable";
}

bool IsSystemLine(const std::string& line, const std::string& start, int err) {
  if (std::getenv("ZW_WINDOWS_BIN") != nullptr) {
    return line.starts_with(start) && line.size() > start.size() + 1 &&
           line.ends_with("\n") && line.find('\n') == line.size() - 1;
  }
  return line == start + std::strerror(err) + "\n";
}

}  // namespace zw::e2e
