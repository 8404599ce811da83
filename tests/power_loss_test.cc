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
using e2e::EnterGameBesideKept;
using e2e::Everything;
using e2e::InProcess;
using e2e::kAnsiPageRun;
using e2e::kAnsiRun;
using e2e::kDailyKeepingRun;
using e2e::kDailyRun;
using e2e::kRestoreRun;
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

// A folder outside the game directory that keeps removed players: the game
// directory is then "game" in a folder of the test's own, beside "kept".
constexpr std::string_view kOutside = "../kept";

// Whether `path` lies in a folder that keeps removed players' files.
bool InKept(std::string_view path) {
  return path.starts_with("kept/") || path.starts_with("../kept/");
}

// What a disk holds after a power cut: the files by path, and which paths
// are names of one file (by the model's number of it).
struct Disk {
  Snapshot files;
  std::map<std::string, int> ids;
};

// The real system, with a model of what of the game directory is durable,
// as a disk without a journal keeps it: the bytes of each file as its last
// flush left them, and the names of each folder as its last flush left
// them. A move between two folders is two changes, its name taken from one
// and given in the other, each durable only by a flush of its own folder.
// Every call through the seam counts; at the `crash_at`-th the power goes
// off, and nothing more reaches the disk.
//
// A file is known by the model's number of it, not by the system's: the
// double tells it as the file's id (on a volume of its own, with no time),
// so that a journal written before a cut names the files of the disk that
// the next night finds after it, whose system numbers are new.
class PowerLossOs : public testing::FakeOs {
 public:
  // `ids`: which names are one file, as a Disk says.
  explicit PowerLossOs(const std::map<std::string, int>* ids = nullptr) {
    now = {2024, 3, 15, 21, 7, 45, 0};
    if (ids != nullptr) {
      for (const auto& [name, id] : *ids) next_id_ = std::max(next_id_, id + 1);
    }
    // Everything there before the run is durable.
    for (const auto& [name, bytes] : Everything()) {
      int id = kFolder;
      if (!(bytes == "special" && fs::is_directory(name))) {
        id = next_id_;
        if (ids != nullptr && ids->count(name)) {
          id = ids->at(name);
        } else {
          ++next_id_;
        }
      }
      names_[name] = id;
      if (id != kFolder) files_[id].durable = bytes;
    }
    durable_names_ = names_;
  }

  int crash_at = 0;
  int calls = 0;

  int OpenEntry(const Handle& d, const std::string& n, Access a, bool c,
                Entry* e, Handle* h) override {
    std::string path = PathOf(d, n);
    bool known = names_.count(path) != 0;
    int rc = FakeOs::OpenEntry(d, n, a, c, e, h);
    if (rc == 0 && h->valid() && e->kind == FileKind::kDirectory) {
      folders_[h->id()] = path;
    } else if (rc == 0 && h->valid()) {
      Track(h->id(), known ? names_[path] : Made(path));
      paths_[h->id()] = path;
    }
    if (rc == 0 && e->kind != FileKind::kDirectory && names_.count(path)) {
      e->volume = kVolume;
      e->id = static_cast<uint64_t>(names_[path]);
      e->born = 0;
      e->modified = 0;
    }
    return rc;
  }
  int CreateTemporary(const Handle& d, std::string* n, Handle* f) override {
    int rc = FakeOs::CreateTemporary(d, n, f);
    if (rc == 0) Track(f->id(), Made(PathOf(d, *n)));
    return rc;
  }
  long Read(const Handle& h, char* b, size_t n) override {
    long got = FakeOs::Read(h, b, n);
    if (got > 0) position_[h.id()] += got;
    return got;
  }
  long Write(const Handle& h, const char* b, size_t n) override {
    long put = FakeOs::Write(h, b, n);
    if (put > 0 && handles_.count(h.id())) {
      files_[handles_[h.id()]].unsynced.push_back(
          {position_[h.id()], std::string(b, static_cast<size_t>(put)), false});
      position_[h.id()] += put;
    }
    return put;
  }
  long WriteAt(const Handle& h, int64_t o, const char* b, size_t n) override {
    long put = FakeOs::WriteAt(h, o, b, n);
    if (put > 0 && handles_.count(h.id())) {
      files_[handles_[h.id()]].unsynced.push_back(
          {o, std::string(b, static_cast<size_t>(put)), false});
    }
    return put;
  }
  int Seek(const Handle& h, int64_t o) override {
    int rc = FakeOs::Seek(h, o);
    if (rc == 0) position_[h.id()] = o;
    return rc;
  }
  int SetSize(const Handle& h, int64_t s) override {
    int rc = FakeOs::SetSize(h, s);
    if (rc == 0 && handles_.count(h.id())) {
      files_[handles_[h.id()]].unsynced.push_back({s, {}, true});
    }
    return rc;
  }
  int DataAt(const Handle& h, int64_t f, int64_t* s, int64_t* e) override {
    int rc = FakeOs::DataAt(h, f, s, e);
    if (rc == 0) position_[h.id()] = *s;
    return rc;
  }
  int Sync(const Handle& h) override {
    int rc = FakeOs::Sync(h);
    if (rc == 0 && handles_.count(h.id())) {
      File& f = files_[handles_[h.id()]];
      f.durable = Apply(f.durable, f.unsynced, f.unsynced.size());
      f.unsynced.clear();
    }
    return rc;
  }
  int Remove(const Handle& d, const std::string& n) override {
    int rc = FakeOs::Remove(d, n);
    if (rc == 0) {
      std::string path = PathOf(d, n);
      names_.erase(path);
      pending_.push_back({DirOp::kRemove, path, {}, 0});
    }
    return rc;
  }
  int MakeDirectory(const Handle& d, const std::string& n) override {
    int rc = FakeOs::MakeDirectory(d, n);
    if (rc == 0) {
      std::string path = PathOf(d, n);
      names_[path] = kFolder;
      pending_.push_back({DirOp::kAdd, path, {}, kFolder});
    }
    return rc;
  }
  int Rename(const Handle& fd, const std::string& f, const Handle& td,
             const std::string& t, bool r) override {
    int rc = FakeOs::Rename(fd, f, td, t, r);
    if (rc == 0) {
      std::string from = PathOf(fd, f), to = PathOf(td, t);
      int id = names_[from];
      names_.erase(from);
      names_[to] = id;
      if (FolderOf(from) == FolderOf(to)) {
        pending_.push_back({DirOp::kRename, from, to, id});
      } else {
        pending_.push_back({DirOp::kRemove, from, {}, id});
        pending_.push_back({DirOp::kAdd, to, {}, id});
      }
    }
    return rc;
  }
  int Link(const Handle& fd, const std::string& f, const Handle& td,
           const std::string& t) override {
    int rc = FakeOs::Link(fd, f, td, t);
    if (rc == 0) {
      std::string to = PathOf(td, t);
      int id = names_[PathOf(fd, f)];
      names_[to] = id;
      pending_.push_back({DirOp::kAdd, to, {}, id});
    }
    return rc;
  }
  int LinkOpened(const Handle& h, const Handle& td,
                 const std::string& t) override {
    int rc = FakeOs::LinkOpened(h, td, t);
    if (rc == 0 && handles_.count(h.id())) {
      std::string to = PathOf(td, t);
      names_[to] = handles_[h.id()];
      pending_.push_back({DirOp::kAdd, to, {}, handles_[h.id()]});
    }
    return rc;
  }
  int RemoveOpened(const Handle& h) override {
    int rc = FakeOs::RemoveOpened(h);
    if (rc == 0 && paths_.count(h.id())) {
      names_.erase(paths_[h.id()]);
      pending_.push_back({DirOp::kRemove, paths_[h.id()], {}, 0});
    }
    return rc;
  }
  // A flush of a folder makes the changes of names in it durable, and
  // those alone.
  int SyncDirectory(const Handle& d) override {
    int rc = FakeOs::SyncDirectory(d);
    if (rc == 0) {
      std::string dir = d.IsCurrentDirectory() ? "" : folders_.at(d.id());
      if (dir == ".") dir = "";
      std::vector<DirOp> left;
      for (const DirOp& op : pending_) {
        if (FolderOf(op.a) == dir) {
          ApplyTo(op, &durable_names_);
        } else {
          left.push_back(op);
        }
      }
      pending_ = std::move(left);
    }
    return rc;
  }

  // What the disk may hold after the power cut: a game directory for every
  // choice of what survived. Of the names, every choice of few changes,
  // else none, all, every first few, and all but one; of the data written
  // since a file's flush, for all files alike none, half or all of it, and
  // each file's alone against all the others'.
  std::vector<Disk> Survivors() const {
    std::vector<Disk> all;
    std::vector<int> written;
    for (const auto& [id, f] : files_) {
      if (!f.unsynced.empty()) written.push_back(id);
    }
    // How much of each file's unsynced data survives: 0 none, 1 half, 2 all.
    std::vector<std::map<int, int>> parts;
    for (int part : {0, 1, 2}) {
      std::map<int, int> p;
      for (int id : written) p[id] = part;
      parts.push_back(p);
    }
    if (written.size() > 1) {
      for (int alone : written) {
        for (int part : {0, 2}) {
          std::map<int, int> p;
          for (int id : written) p[id] = id == alone ? part : 2 - part;
          parts.push_back(p);
        }
      }
    }
    for (const std::vector<bool>& kept : DirectoryChoices()) {
      std::map<std::string, int> names = durable_names_;
      for (size_t i = 0; i < pending_.size(); ++i) {
        if (kept[i]) ApplyTo(pending_[i], &names);
      }
      for (const std::map<int, int>& part : parts) {
        Disk disk;
        Snapshot& s = disk.files;
        for (const auto& [name, id] : names) {
          // A file in a folder that the disk lost is lost with it.
          if (!Reachable(name, names)) continue;
          if (id == kFolder) {
            s[name] = "special";
            continue;
          }
          disk.ids[name] = id;
          const File& f = files_.at(id);
          auto share = part.find(id);
          size_t count =
              share == part.end()
                  ? 0
                  : f.unsynced.size() * static_cast<size_t>(share->second) / 2;
          s[name] = Apply(f.durable, f.unsynced, count);
        }
        all.push_back(std::move(disk));
      }
    }
    return all;
  }

 protected:
  // Every call through the seam counts; the power goes off at the
  // `crash_at`-th, and every call that the unwinding run makes after it is
  // refused. A close changes nothing on the disk, so the power going off
  // just before it is the same as just after it: it is no point of a cut
  // (and may come from a destructor), and is made, the handle gone.
  long Through(const SeamCall& call) override {
    if (call.method() == "Close") {
      long rc = FakeOs::Through(call);
      return cut_ ? -EIO : rc;
    }
    if (cut_) return -EIO;
    if (++calls == crash_at) {
      cut_ = true;
      throw PowerCut{};
    }
    return FakeOs::Through(call);
  }
  int Close(int id) override {
    handles_.erase(id);
    position_.erase(id);
    folders_.erase(id);
    paths_.erase(id);
    return FakeOs::Close(id);
  }

 private:
  // The id of a folder among the names.
  static constexpr int kFolder = -1;
  // The volume the double tells the files it knows to be on.
  static constexpr uint64_t kVolume = 0x5A57;

  struct Op {
    int64_t offset;
    std::string bytes;
    bool truncate;  // to `offset`
  };
  struct File {
    std::string durable;
    std::vector<Op> unsynced;
  };
  // A change of names in one folder: a name given to a file (or folder),
  // a name taken away, or a name changed for another in the same folder.
  struct DirOp {
    enum Kind { kAdd, kRemove, kRename } kind;
    std::string a, b;  // the name; for a rename, from a to b
    int id;
  };

  // The path from the game directory of the entry `name` of `dir`.
  std::string PathOf(const Handle& dir, const std::string& name) const {
    std::string at = dir.IsCurrentDirectory() ? "." : folders_.at(dir.id());
    if (name == ".") return at;
    return at == "." ? name : at + "/" + name;
  }
  static std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
  }
  static bool Reachable(const std::string& path,
                        const std::map<std::string, int>& names) {
    for (std::string dir = FolderOf(path); !dir.empty() && dir != "..";
         dir = FolderOf(dir)) {
      auto it = names.find(dir);
      if (it == names.end() || it->second != kFolder) return false;
    }
    return true;
  }
  static void ApplyTo(const DirOp& op, std::map<std::string, int>* names) {
    if (op.kind == DirOp::kAdd) {
      (*names)[op.a] = op.id;
    } else if (op.kind == DirOp::kRemove) {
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
    pending_.push_back({DirOp::kAdd, name, {}, id});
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

  // Which changes of names since their folders' flushes the disk kept:
  // every choice of few, else none, all, every first few, and all but one.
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
  std::map<int, std::string> paths_;    // open files: the names opened
};

// Makes the directory a disk holds, in the current directory (the game
// directory beside its keeping folder, where the disk has one): the names
// of one file are names of one file again.
void Fill(const Disk& disk) {
  for (const auto& [name, bytes] : disk.files) {
    if (name.starts_with("../")) {
      EnterGameBesideKept();
      break;
    }
  }
  std::map<int, std::string> made;
  for (const auto& [name, bytes] : disk.files) {
    fs::path path(name);
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    if (bytes == "special") {
      fs::create_directories(path);
      continue;
    }
    auto id = disk.ids.find(name);
    if (id != disk.ids.end() && made.count(id->second)) {
      fs::create_hard_link(made[id->second], name);
      continue;
    }
    WriteFile(name, bytes);
    if (id != disk.ids.end()) made[id->second] = name;
  }
}

// Files that a night of the program replaces or creates whole.
const std::set<std::string> kWholeFiles = {
    "score.fil", "score.txt", "score.ans", "score.htm",
    "daily.fil", "user.bak",  "user.maz"};
const std::string kNewDailyFile = Lines({"01/01/1980", " 7 ", " 7 ", " 7 "});

// Whether `name`, a file's name without its folder, is a file of slot
// `text`.
bool OfSlot(const std::string& name, const std::string& text) {
  return name.starts_with(text + "_") || name == text + ".plr";
}

// The slot folder of slot `text` that `path` lies in (kept/yyyy-mm-dd/SLOT
// or SLOT-n), or empty.
std::string KeptFolderOf(const std::string& path, const std::string& text) {
  if (!InKept(path)) return {};
  fs::path p(path);
  std::string folder = p.parent_path().filename().string();
  if (folder == text || folder.starts_with(text + "-")) {
    return p.parent_path().generic_string();
  }
  return {};
}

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
  // 2. The quest is gone (neither end.fil nor, taken in, taken.fil) only
  // once the new score file and bulletin are there for good; taken.fil
  // never stands without counted.fil.
  if (before.count("end.fil") && !after.count("end.fil") &&
      !after.count("taken.fil") &&
      (at(after, "score.fil") != at(clean, "score.fil") ||
       at(after, "score.txt") != at(clean, "score.txt"))) {
    broken += " end.fil gone before the new score file and bulletin";
  }
  if (after.count("taken.fil") && !after.count("counted.fil")) {
    broken += " taken.fil without counted.fil";
  }
  // 3. The web page is new only once the colour bulletin is.
  broken += e2e::PageBeforeBulletin(before, clean, after);
  // 4. A slot's files go only while the roster names the player, and its
  // record is vacant only once they are all gone; the first maze file goes
  // last. Kept aside, no file of a removed or restored player is lost: it
  // is in the game directory or in one folder of its removal; a vacant
  // record has its removal file whole, and a restored one all its files
  // back.
  std::optional<std::string> roster = at(after, "user.maz");
  std::optional<std::string> old_roster = at(before, "user.maz");
  bool keeping = false;
  for (const auto& [path, bytes] : before)
    keeping |= path == "kept" || path == kOutside;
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
    if (!keeping) continue;
    auto kept_as = [&](const Snapshot& s, const std::string& name,
                       const std::string& bytes) {
      for (const auto& [path, held] : s) {
        if (!KeptFolderOf(path, text).empty() &&
            fs::path(path).filename() == name && held == bytes) {
          return true;
        }
      }
      return false;
    };
    for (const auto& [path, bytes] : before) {
      std::string name = fs::path(path).filename().string();
      bool of_slot = OfSlot(name, text) &&
                     (path == name || !KeptFolderOf(path, text).empty());
      if (!of_slot) continue;
      if (at(after, name) != bytes && !kept_as(after, name, bytes)) {
        broken += " " + name + " lost";
      }
      // Restored: the record names the player only once the files are
      // back, at their names or at the names they come back under first;
      // before, nothing of the player stands at a name the game looks at.
      bool staged = false;
      for (const auto& [p, held] : after) {
        staged |= p.starts_with(".zw-r-") && held == bytes;
      }
      if (path != name && was == "None" && is != "None" &&
          at(after, name) != bytes && !staged) {
        broken += " slot " + text + " restored before " + name;
      }
      if (path != name && was == "None" && is == "None" &&
          !before.count(name) && at(after, name) == bytes) {
        broken += " slot " + text + " vacant with " + name + " back";
      }
    }
    if (was != "None" && is == "None") {
      for (const auto& [path, bytes] : clean) {
        if (!KeptFolderOf(path, text).empty() &&
            path.ends_with("/removed.fil") &&
            !kept_as(after, "removed.fil", bytes)) {
          broken += " slot " + text + " vacant without its removal file";
        }
      }
    }
    // Never two folders for one removal.
    std::set<std::string> folders;
    for (const auto& [path, bytes] : after) {
      std::string folder = KeptFolderOf(path, text);
      std::string name = fs::path(path).filename().string();
      if (!folder.empty() && bytes != "special" && !name.starts_with(".zw-")) {
        folders.insert(folder);
      }
    }
    if (folders.size() > 1) {
      broken += " slot " + text + " in " + std::to_string(folders.size()) +
                " folders";
    }
  }
  return broken;
}

// Crashes `p` at every file call of its run on the directory `setup`
// makes, in turn, and checks every game directory the disk may be left
// with, and the night after it (for a restore, the same restore again),
// which must end as after a clean run, the folders that keep removed
// players included.
void CutThePowerEverywhere(const InProcess& p, void (*setup)()) {
  const auto [start, clean, clean_twice, calls] =
      TwoCleanNights<PowerLossOs>(p, setup, Everything);
  if (::testing::Test::HasFailure()) return;
  // The next night's files that are the run's own: its draw and backup.
  auto settled = [](Snapshot s) {
    s.erase("daily.fil");
    s.erase("user.bak");
    return s;
  };
  int states = 0, held = 0;
  // The last cut comes when the run has ended.
  for (int at = 1; at <= calls + 1; ++at) {
    std::vector<Disk> survivors;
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
    for (const Disk& disk : survivors) {
      const Snapshot& after = disk.files;
      ++states;
      std::string broken = BrokenPromises(start, clean, after);
      // A run that ended with success has all its work on disk.
      if (ended && after != *ended) {
        broken += " the run ended with success, and the disk lost" +
                  Differences(*ended, after);
      }
      ScopedTempDir dir;
      Fill(disk);
      PowerLossOs next(&disk.ids);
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
// A quest counts once: taken in twice, a name that ends in a blank would
// come back without it in the quickest quest, and the next night would not
// end as after a clean one.
void GameDirectoryWithAQuestByANameEndingInABlank() {
  GameDirectory();
  WriteFile("end.fil",
            Lines({"\"Aldric \"", "3", "9", "21", "x", "Y", "a", "b"}));
}
TEST(PowerLoss, AScoreNightWithAQuestByANameEndingInABlank) {
  CutThePowerEverywhere(kScoreRun,
                        GameDirectoryWithAQuestByANameEndingInABlank);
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
void GameDirectoryBesideItsKeepingFolder() {
  EnterGameBesideKept();
  GameDirectory();
}

TEST(PowerLoss, APurgeThatKeepsRemovedPlayers) {
  CutThePowerEverywhere(kDailyKeepingRun, GameDirectoryBesideItsKeepingFolder);
}

// Brynn (slot 2: two maze files and a player file) removed the night
// before, kept outside the game directory.
void GameDirectoryAfterAKeepingPurge() {
  GameDirectoryBesideItsKeepingFolder();
  PowerLossOs os;
  os.now = {2024, 3, 14, 21, 7, 45, 0};
  ASSERT_EQ(RunIn(kDailyKeepingRun, os), kExitOk) << os.errors;
}

TEST(PowerLoss, ARestore) {
  CutThePowerEverywhere(kRestoreRun, GameDirectoryAfterAKeepingPurge);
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
