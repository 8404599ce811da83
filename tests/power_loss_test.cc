// A power cut at any moment of any run loses nothing, and the next night
// repairs what was under way. The seam's double keeps, beside the real game
// directory, what of it is durable: the bytes of each file as its last flush
// left them, and the directory's names as its last flush left them. At a
// crash point it stops the run, and every choice of what the disk may have
// kept is made into a game directory (data written since a file's flush
// lost wholly or from some write on; each change of a name since the
// directory's flush kept or lost), checked against the promise and given to
// the next night, which must end as a night after a clean run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "game_files.h"
#include "in_process.h"
#include "testing.h"

namespace zw {
namespace {

namespace fs = std::filesystem;
using e2e::Differences;
using e2e::InProcess;
using e2e::kAnsiPageRun;
using e2e::kAnsiRun;
using e2e::kDailyKeepingRun;
using e2e::kDailyRun;
using e2e::kScoreRun;
using e2e::Lines;
using e2e::Record;
using e2e::RunIn;
using e2e::SetUpGame;
using e2e::Snapshot;

using e2e::TwoCleanNights;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::WriteFile;

// The power went off.
struct PowerCut {};

// The game directory with the files of its folders, by their paths from it
// ("kept/2024-03-15/2/2.plr"); a folder is "special", as TakeSnapshot has
// it.
Snapshot Everything() {
  Snapshot s;
  for (const auto& e : fs::recursive_directory_iterator(".")) {
    std::string name = e.path().lexically_relative(".").generic_string();
    s[name] = e.is_regular_file() ? ReadFile(e.path()) : "special";
  }
  return s;
}

// The real system, with a model of what of the game directory is durable.
// Every file call counts; the `crash_at`-th is never made: the power goes
// off instead, and nothing more reaches the disk.
class PowerLossOs : public testing::FakeOs {
 public:
  PowerLossOs() {
    now = {2024, 3, 15, 21, 7, 45, 0};
    // Everything there before the run is durable.
    for (const auto& [name, bytes] : Everything()) {
      int id = fs::is_directory(name) ? kFolder : next_id_++;
      names_[name] = id;
      if (id != kFolder) files_[id].durable = bytes;
    }
    durable_names_ = names_;
  }

  int crash_at = 0;
  int calls = 0;

  int OpenEntry(int d, const std::string& n, Access a, bool c, Entry* e,
                int* h) override {
    *h = -1;
    if (Cut()) return -EIO;
    std::string path = PathOf(d, n);
    bool known = names_.count(path) != 0;
    int rc = FakeOs::OpenEntry(d, n, a, c, e, h);
    if (rc == 0 && *h >= 0 && e->kind == FileKind::kDirectory) {
      folders_[*h] = path;
    } else if (rc == 0 && *h >= 0) {
      Track(*h, known ? names_[path] : Made(path));
    }
    return rc;
  }
  int OpenRoot(const std::string& p, int* r, size_t* l) override {
    return Cut() ? -EIO : FakeOs::OpenRoot(p, r, l);
  }
  int CreateTemporary(int d, std::string* n) override {
    if (Cut()) return -EIO;
    int h = FakeOs::CreateTemporary(d, n);
    if (h >= 0) Track(h, Made(PathOf(d, *n)));
    return h;
  }
  int SetAccess(int h, const Entry* r) override {
    return Cut() ? -EIO : FakeOs::SetAccess(h, r);
  }
  long Read(int h, char* b, size_t n) override {
    if (Cut()) return -EIO;
    long got = FakeOs::Read(h, b, n);
    if (got > 0) position_[h] += got;
    return got;
  }
  long Write(int h, const char* b, size_t n) override {
    if (Cut()) return -EIO;
    long put = FakeOs::Write(h, b, n);
    if (put > 0 && handles_.count(h)) {
      files_[handles_[h]].unsynced.push_back(
          {position_[h], std::string(b, static_cast<size_t>(put)), false});
      position_[h] += put;
    }
    return put;
  }
  int Seek(int h, int64_t o) override {
    if (Cut()) return -EIO;
    int rc = FakeOs::Seek(h, o);
    if (rc == 0) position_[h] = o;
    return rc;
  }
  int SetSize(int h, int64_t s) override {
    if (Cut()) return -EIO;
    int rc = FakeOs::SetSize(h, s);
    if (rc == 0 && handles_.count(h)) {
      files_[handles_[h]].unsynced.push_back({s, {}, true});
    }
    return rc;
  }
  int DataAt(int h, int64_t f, int64_t* s, int64_t* e) override {
    if (Cut()) return -EIO;
    int rc = FakeOs::DataAt(h, f, s, e);
    if (rc == 0) position_[h] = *s;
    return rc;
  }
  int Sync(int h) override {
    if (Cut()) return -EIO;
    int rc = FakeOs::Sync(h);
    if (rc == 0 && handles_.count(h)) {
      File& f = files_[handles_[h]];
      f.durable = Apply(f.durable, f.unsynced, f.unsynced.size());
      f.unsynced.clear();
    }
    return rc;
  }
  // The handle goes after a power cut too. A close changes nothing on the
  // disk, so the power going off just before it is the same as just after
  // it: it is no point of a cut (and may come from a destructor).
  int Close(int h) override {
    handles_.erase(h);
    position_.erase(h);
    folders_.erase(h);
    int rc = FakeOs::Close(h);
    return cut_ ? -EIO : rc;
  }
  int ListDirectory(const std::string& d, const NameVisitor& each) override {
    return Cut() ? -EIO : FakeOs::ListDirectory(d, each);
  }
  int Remove(int d, const std::string& n) override {
    if (Cut()) return -EIO;
    int rc = FakeOs::Remove(d, n);
    if (rc == 0) {
      std::string path = PathOf(d, n);
      names_.erase(path);
      pending_.push_back({DirOp::kUnlink, path, {}, 0});
    }
    return rc;
  }
  int MakeDirectory(int d, const std::string& n) override {
    if (Cut()) return -EIO;
    int rc = FakeOs::MakeDirectory(d, n);
    if (rc == 0) {
      std::string path = PathOf(d, n);
      names_[path] = kFolder;
      pending_.push_back({DirOp::kLink, path, {}, kFolder});
    }
    return rc;
  }
  int Rename(int fd, const std::string& f, int td,
             const std::string& t) override {
    if (Cut()) return -EIO;
    int rc = FakeOs::Rename(fd, f, td, t);
    if (rc == 0) {
      std::string from = PathOf(fd, f), to = PathOf(td, t);
      int id = names_[from];
      names_.erase(from);
      names_[to] = id;
      pending_.push_back({DirOp::kRename, from, to, id});
    }
    return rc;
  }
  // A flush of a directory makes the changes of names in it durable; a
  // rename from one directory to another is one change, made durable by a
  // flush of either.
  int SyncDirectory(int d) override {
    if (Cut()) return -EIO;
    int rc = FakeOs::SyncDirectory(d);
    if (rc == 0) {
      std::string dir = d == kHere ? "" : folders_.at(d);
      std::vector<DirOp> left;
      for (const DirOp& op : pending_) {
        if (FolderOf(op.a) == dir ||
            (op.kind == DirOp::kRename && FolderOf(op.b) == dir)) {
          ApplyTo(op, &durable_names_);
        } else {
          left.push_back(op);
        }
      }
      pending_ = std::move(left);
    }
    return rc;
  }
  int LockDirectory() override {
    return Cut() ? -EIO : FakeOs::LockDirectory();
  }

  // What the disk may hold after the power cut: a game directory for every
  // choice of what survived.
  std::vector<Snapshot> Survivors() const {
    std::vector<Snapshot> all;
    for (const std::vector<bool>& kept : DirectoryChoices()) {
      std::map<std::string, int> names = durable_names_;
      for (size_t i = 0; i < pending_.size(); ++i) {
        if (kept[i]) ApplyTo(pending_[i], &names);
      }
      // The data written since a file's flush: none, half or all of it.
      for (int part : {0, 1, 2}) {
        Snapshot s;
        for (const auto& [name, id] : names) {
          // A file in a folder that the disk lost is lost with it.
          if (!Reachable(name, names)) continue;
          if (id == kFolder) {
            s[name] = "special";
            continue;
          }
          const File& f = files_.at(id);
          s[name] = Apply(f.durable, f.unsynced, f.unsynced.size() * part / 2);
        }
        all.push_back(std::move(s));
      }
    }
    return all;
  }

 private:
  // The id of a folder among the names.
  static constexpr int kFolder = -1;

  struct Op {
    int64_t offset;
    std::string bytes;
    bool truncate;  // to `offset`
  };
  struct File {
    std::string durable;
    std::vector<Op> unsynced;
  };
  struct DirOp {
    enum Kind { kLink, kRename, kUnlink } kind;
    std::string a, b;  // the name; for a rename, from a to b
    int id;
  };

  // Counts a file call; throws at the power cut, and refuses every call
  // that the unwinding run makes after it.
  bool Cut() {
    if (cut_) return true;
    if (++calls == crash_at) {
      cut_ = true;
      throw PowerCut{};
    }
    return false;
  }

  // The path from the game directory of the entry `name` of `dir`.
  std::string PathOf(int dir, const std::string& name) const {
    return dir == kHere ? name : folders_.at(dir) + "/" + name;
  }
  static std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
  }
  static bool Reachable(const std::string& path,
                        const std::map<std::string, int>& names) {
    for (std::string dir = FolderOf(path); !dir.empty(); dir = FolderOf(dir)) {
      auto it = names.find(dir);
      if (it == names.end() || it->second != kFolder) return false;
    }
    return true;
  }
  static void ApplyTo(const DirOp& op, std::map<std::string, int>* names) {
    if (op.kind == DirOp::kLink) {
      (*names)[op.a] = op.id;
    } else if (op.kind == DirOp::kUnlink) {
      names->erase(op.a);
    } else if (names->count(op.a) != 0 && names->at(op.a) == op.id) {
      names->erase(op.a);
      (*names)[op.b] = op.id;
    }
  }

  int Made(const std::string& name) {
    int id = next_id_++;
    names_[name] = id;
    files_[id] = File{};
    pending_.push_back({DirOp::kLink, name, {}, id});
    return id;
  }

  void Track(int handle, int id) {
    handles_[handle] = id;
    position_[handle] = 0;
  }

  static std::string Apply(std::string bytes, const std::vector<Op>& ops,
                           size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const Op& op = ops[i];
      size_t at = static_cast<size_t>(op.offset);
      if (op.truncate) {
        bytes.resize(at);
        continue;
      }
      if (bytes.size() < at + op.bytes.size()) {
        bytes.resize(at + op.bytes.size());
      }
      bytes.replace(at, op.bytes.size(), op.bytes);
    }
    return bytes;
  }

  // Which changes of names since the directory's flush the disk kept: every
  // choice of few, else none, all, every first few, and all but one.
  std::vector<std::vector<bool>> DirectoryChoices() const {
    size_t n = pending_.size();
    std::vector<std::vector<bool>> choices;
    if (n <= 3) {
      for (size_t bits = 0; bits < (size_t{1} << n); ++bits) {
        std::vector<bool> kept(n);
        for (size_t i = 0; i < n; ++i) kept[i] = (bits >> i) & 1;
        choices.push_back(kept);
      }
      return choices;
    }
    for (size_t first = 0; first <= n; ++first) {
      std::vector<bool> kept(n);
      for (size_t i = 0; i < first; ++i) kept[i] = true;
      choices.push_back(kept);
    }
    for (size_t lost = 0; lost < n; ++lost) {
      std::vector<bool> kept(n, true);
      kept[lost] = false;
      choices.push_back(kept);
    }
    return choices;
  }

  bool cut_ = false;
  int next_id_ = 0;
  std::map<int, File> files_;
  std::map<std::string, int> names_;
  std::map<std::string, int> durable_names_;
  std::vector<DirOp> pending_;
  std::map<int, int> handles_;
  std::map<int, int64_t> position_;
  std::map<int, std::string> folders_;  // open directories: their paths
};

void Fill(const Snapshot& files) {
  for (const auto& [name, bytes] : files) {
    fs::path path(name);
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    if (bytes == "special") {
      fs::create_directories(path);
    } else {
      WriteFile(name, bytes);
    }
  }
}

// Files that a night of the program replaces or creates whole.
const std::set<std::string> kWholeFiles = {
    "score.fil", "score.txt", "score.ans", "score.htm",
    "daily.fil", "user.bak",  "user.maz"};
const std::string kNewDailyFile = Lines({"01/01/1980", " 7 ", " 7 ", " 7 "});

// What is wrong with `after`, what the disk held after a power cut, given
// the directory `before` the run and `clean`, the one a run without the cut
// leaves: the promise of a run's files and order, before the next night.
std::string BrokenPromises(const Snapshot& before, const Snapshot& clean,
                           const Snapshot& after) {
  std::string broken;
  auto at = [](const Snapshot& s, const std::string& name) {
    auto it = s.find(name);
    return it == s.end() ? std::optional<std::string>() : it->second;
  };
  // 1. A file written whole is its complete old content (or absent, when it
  // was) or its complete new one; the roster is written whole only when the
  // run makes it.
  for (const std::string& name : kWholeFiles) {
    if (name == "user.maz" && before.count(name)) continue;
    std::optional<std::string> now = at(after, name);
    bool whole = now == at(before, name) || now == at(clean, name) ||
                 (name == "daily.fil" && now == kNewDailyFile);
    if (!whole) broken += " " + name + " is neither old nor new";
  }
  // 2. The quest-end file is gone only once the new score file and bulletin
  // are there for good.
  if (before.count("end.fil") && !after.count("end.fil") &&
      (at(after, "score.fil") != at(clean, "score.fil") ||
       at(after, "score.txt") != at(clean, "score.txt"))) {
    broken += " end.fil gone before the new score file and bulletin";
  }
  // 3. The web page is new only once the colour bulletin is.
  broken += e2e::PageBeforeBulletin(before, clean, after);
  // 4. A slot's files go only while the roster names the player, and its
  // record is vacant only once they are all gone; the first maze file goes
  // last.
  std::optional<std::string> roster = at(after, "user.maz");
  std::optional<std::string> old_roster = at(before, "user.maz");
  for (int slot = 1; roster && old_roster && slot <= 50; ++slot) {
    size_t r = static_cast<size_t>(slot - 1) * 30;
    std::string was = old_roster->substr(r, 4), is = roster->substr(r, 4);
    std::string text = std::to_string(slot);
    bool left = false, maze_left = false;
    for (const auto& [name, bytes] : after) {
      bool maze = name.starts_with(text + "_");
      if (maze || name == text + ".plr") left = true;
      if (maze) maze_left = true;
    }
    if (was != "None" && is == "None" && left) {
      broken += " slot " + text + " vacant with files left";
    }
    if (maze_left && !after.count(text + "_1.maz") &&
        before.count(text + "_1.maz")) {
      broken += " slot " + text + " lost its first maze file first";
    }
    if (!before.count("kept")) continue;
    // Kept aside: every file of the slot is in the game directory or in a
    // folder of the slot, and a vacant record has its removal file whole.
    auto kept_as = [&](const Snapshot& s, const std::string& name,
                       const std::string& bytes) {
      for (const auto& [path, held] : s) {
        fs::path p(path);
        std::string folder = p.parent_path().filename().string();
        if (path.starts_with("kept/") && p.filename() == name &&
            held == bytes &&
            (folder == text || folder.starts_with(text + "-"))) {
          return true;
        }
      }
      return false;
    };
    for (const auto& [name, bytes] : before) {
      if ((name.starts_with(text + "_") || name == text + ".plr") &&
          at(after, name) != bytes && !kept_as(after, name, bytes)) {
        broken += " " + name + " lost";
      }
    }
    if (was != "None" && is == "None") {
      for (const auto& [path, bytes] : clean) {
        if (path.ends_with("/" + text + "/removed.fil") &&
            !kept_as(after, "removed.fil", bytes)) {
          broken += " slot " + text + " vacant without its removal file";
        }
      }
    }
  }
  return broken;
}

// Crashes `p` at every file call of its run on the directory `setup`
// makes, in turn, and checks every game directory the disk may be left
// with, and the night after it.
void CutThePowerEverywhere(const InProcess& p, void (*setup)()) {
  const auto [start, clean, clean_twice, calls] =
      TwoCleanNights<PowerLossOs>(p, setup, Everything);
  if (::testing::Test::HasFailure()) return;
  // The next night's files that are the run's own: its draw and backup.
  // The folder that keeps removed players' files may hold them in other
  // folders than after a clean night: the promise above checks it.
  auto settled = [](Snapshot s) {
    s.erase("daily.fil");
    s.erase("user.bak");
    std::erase_if(s,
                  [](const auto& e) { return e.first.starts_with("kept/"); });
    return s;
  };
  int states = 0, held = 0;
  // The last cut comes when the run has ended.
  for (int at = 1; at <= calls + 1; ++at) {
    std::vector<Snapshot> survivors;
    std::optional<Snapshot> ended;
    {
      ScopedTempDir dir;
      setup();
      PowerLossOs os;
      os.crash_at = at;
      if (at <= calls) {
        EXPECT_THROW(RunIn(p, os), PowerCut) << "call " << at;
      } else {
        EXPECT_EQ(RunIn(p, os), kExitOk);
        ended = Everything();
      }
      survivors = os.Survivors();
    }
    for (const Snapshot& after : survivors) {
      ++states;
      std::string broken = BrokenPromises(start, clean, after);
      // A run that ended with success has all its work on disk, but for
      // the deletion of the quest-end file, its last action: taken in
      // again, it gives the same files (the night after is checked below).
      if (ended) {
        Snapshot kept = after;
        if (!ended->count("end.fil")) kept.erase("end.fil");
        if (kept != *ended) {
          broken += " the run ended with success, and the disk lost" +
                    Differences(*ended, kept);
        }
      }
      ScopedTempDir dir;
      Fill(after);
      PowerLossOs next;
      int status = RunIn(p, next);
      if (status != kExitOk) {
        broken += " the next night ended with " + std::to_string(status) +
                  ": " + next.errors;
      }
      Snapshot night = settled(Everything());
      if (night != settled(clean) && night != settled(clean_twice)) {
        broken += " the next night left" + Differences(settled(clean), night);
      }
      if (broken.empty()) {
        ++held;
      } else {
        ADD_FAILURE() << p.program.name << ", power cut at call " << at << ":"
                      << broken << "\n"
                      << "the disk held" << Differences(start, after) << "\n"
                      << next.errors;
      }
    }
  }
  std::cout << p.program.name << ": " << calls + 1 << " power cuts, " << states
            << " game directories after them, " << held
            << " kept every promise\n";
}

void GameDirectory() { SetUpGame("old bulletin\r\n"); }

void GameDirectoryWithoutQuest() {
  GameDirectory();
  fs::remove("end.fil");
}

void GameDirectoryWithBulletin() {
  GameDirectory();
  static const std::string bulletin = [] {
    ScopedTempDir dir;
    GameDirectory();
    PowerLossOs os;
    RunIn(kScoreRun, os);
    return ReadFile("score.txt");
  }();
  WriteFile("score.txt", bulletin);
}

void GameDirectoryWithBulletinAndPage() {
  GameDirectoryWithBulletin();
  WriteFile("score.htm", "old page\r\n");
}

void GameDirectoryWithoutDailyFile() {
  GameDirectory();
  fs::remove("daily.fil");
}

void FirstNight() {
  WriteFile("score.fil", e2e::FirstScoreFile());
  WriteFile("limit.fil", "30\r\n");
  WriteFile("end.fil", Lines({"None", "0", "0", "0", "-", "N", "-", "-"}));
}

TEST(PowerLoss, AScoreNightWithAQuest) {
  CutThePowerEverywhere(kScoreRun, GameDirectory);
}
TEST(PowerLoss, AScoreNightWithoutAQuest) {
  CutThePowerEverywhere(kScoreRun, GameDirectoryWithoutQuest);
}
TEST(PowerLoss, ABulletin) {
  CutThePowerEverywhere(kAnsiRun, GameDirectoryWithBulletin);
}
TEST(PowerLoss, ABulletinAndItsPage) {
  CutThePowerEverywhere(kAnsiPageRun, GameDirectoryWithBulletinAndPage);
}
TEST(PowerLoss, APurge) { CutThePowerEverywhere(kDailyRun, GameDirectory); }
void GameDirectoryKeepingRemovedPlayers() {
  GameDirectory();
  fs::create_directory("kept");
}

TEST(PowerLoss, APurgeThatKeepsRemovedPlayers) {
  CutThePowerEverywhere(kDailyKeepingRun, GameDirectoryKeepingRemovedPlayers);
}
TEST(PowerLoss, ANightWithoutTheDailyFile) {
  CutThePowerEverywhere(kDailyRun, GameDirectoryWithoutDailyFile);
}
TEST(PowerLoss, AFirstNight) {
  CutThePowerEverywhere(kScoreRun, FirstNight);
  CutThePowerEverywhere(kDailyRun, FirstNight);
}

}  // namespace
}  // namespace zw
