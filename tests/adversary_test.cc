// The game's user at every call: whatever the account the game runs as does
// to the game directory on purpose, at any moment of a night that keeps
// removed players (one file system, or two), of a restore, or of the night
// after one cut short, no player's file is lost or kept twice, nothing the
// run did not judge is deleted, moved or taken as kept, nothing the run
// makes is another user's or set-id, and a restore says "Restored" only
// when the files are back. The adversary is a double at the seam's one
// interception point: at the chosen call it makes one move of a table,
// then lets the run go on; the next night runs after it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "game_files.h"
#include "in_process.h"
#include "journal.h"
#include "os_testing.h"
#include "testing.h"

namespace zw {
namespace {

namespace fs = std::filesystem;
using e2e::EnterGameBesideKept;
using e2e::InProcess;
using e2e::Record;
using e2e::RunIn;
using e2e::SetUpGame;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::WriteFile;

// The slot the nights remove: Brynn's, with two maze files.
const char* const kSlotFiles[] = {"2.plr", "2_1.maz", "2_2.maz"};

// Where the game's user keeps what it moves out of the way, and a file of
// its outside the game directory and the kept folder.
const fs::path kGameUsers = "../game-user";
const fs::path kOutside = "../outside.txt";

// Another file system for the kept folder: /dev/shm on Linux, or the
// drive letter that scripts/windows maps to one (ZW_OTHER_DRIVE).
std::string OtherFileSystem() {
  static const std::string name =
      "zwadversary." + std::to_string(std::random_device()());
  if (const char* drive = std::getenv("ZW_OTHER_DRIVE")) {
    return std::string(drive) + "/" + name;
  }
  if (fs::exists("Z:/dev") || !fs::is_directory("/dev/shm")) return {};
  return "/dev/shm/" + name;
}

// What the adversary made, to be found again after the run: a file or
// folder at `path`, with these bytes ("" for a folder or a link).
struct Planted {
  fs::path path;
  std::string bytes;
  fs::file_type type;
  Entry entry;  // what it is, as the seam tells it
};

// The state a move works on.
struct Play {
  std::vector<Planted> planted;
  // The sizes of the slot's files as they were kept, for a restore.
  std::map<std::string, uintmax_t> sizes;
  bool disk_full = false;
};

// Moves the entry `name` of the game directory out of the way, into the
// game user's folder, so that nothing of it is lost by the adversary.
void MoveAside(const std::string& name) {
  if (fs::symlink_status(name).type() == fs::file_type::not_found) return;
  fs::rename(name, kGameUsers / name);
}

// The slot file the moves act on: the player file while it is there, else
// the first maze file that is, else the player file's name.
std::string Target() {
  for (const char* name : kSlotFiles) {
    if (fs::is_regular_file(fs::symlink_status(name))) return name;
  }
  return "2.plr";
}

// What the entry `path` of the game directory is, as the seam tells it.
Entry Judge(const fs::path& path) {
  Entry entry;
  Handle none;
  SystemOs().OpenEntry(kHere, path.string(), Access::kLook, false, &entry,
                       &none);
  return entry;
}

void Plant(Play& p, const fs::path& path, const std::string& bytes) {
  WriteFile(path, bytes);
  testing::GiveToTheOtherUser(path);
  p.planted.push_back({path, bytes, fs::file_type::regular, Judge(path)});
}

struct Move {
  const char* name;
  bool windows;  // a move Windows has
  std::function<void(Play&)> make;
};

const std::vector<Move>& Moves() {
  static const std::vector<Move> moves = {
      {"a same-size forgery", true,
       [](Play& p) {
         std::string name = Target();
         uintmax_t size = fs::exists(name)      ? fs::file_size(name)
                          : p.sizes.count(name) ? p.sizes[name]
                                                : 7;
         MoveAside(name);
         Plant(p, name, std::string(size, 'F'));
       }},
      {"a directory", true,
       [](Play& p) {
         std::string name = Target();
         MoveAside(name);
         fs::create_directory(name);
         fs::permissions(name, fs::perms::all);
         testing::GiveToTheOtherUser(name);
         p.planted.push_back({name, "", fs::file_type::directory, Judge(name)});
       }},
      {"a link to a file outside", false,
       [](Play& p) {
         std::string name = Target();
         MoveAside(name);
         fs::create_symlink(kOutside, name);
         testing::GiveToTheOtherUser(name);
         p.planted.push_back({name, "", fs::file_type::symlink, Judge(name)});
       }},
      {"mode 6777", false,
       [](Play&) {
         for (const char* name : kSlotFiles) {
           if (!fs::is_regular_file(fs::symlink_status(name))) continue;
           testing::GiveToTheOtherUser(name);
           fs::permissions(name, fs::perms(06777));
         }
       }},
      {"a second name in the game user's folder", true,
       [](Play&) {
         std::string name = Target();
         if (fs::is_regular_file(fs::symlink_status(name))) {
           fs::create_hard_link(name, kGameUsers / (name + ".second"));
         }
       }},
      {"the slot's last-on date changed", true,
       [](Play&) {
         std::fstream roster("user.maz",
                             std::ios::in | std::ios::out | std::ios::binary);
         roster.seekp(30 + 20);
         roster << "03-14-2024";
       }},
      {"the slot given another name", true,
       [](Play&) {
         std::fstream roster("user.maz",
                             std::ios::in | std::ios::out | std::ios::binary);
         roster.seekp(30);
         roster << "Newcomer            ";
       }},
      {"a new player file", true,
       [](Play& p) {
         MoveAside("2.plr");
         Plant(p, "2.plr", "a new player's file, written by the game");
       }},
      {"the kept disk full", true, [](Play& p) { p.disk_full = true; }},
  };
  return moves;
}

// The real system on 2024-03-15, whose game user makes `move` at the
// `act_at`-th call through the seam; after a full kept disk, what writes
// there fails for want of space.
class AdversaryOs : public testing::FakeOs {
 public:
  explicit AdversaryOs(std::string kept) : kept_(std::move(kept)) {
    now = {2024, 3, 15, 21, 7, 45, 0};
  }
  int calls = 0;
  int act_at = 0;
  const Move* move = nullptr;
  Play play;

  int OpenEntry(const Handle& d, const std::string& n, Access a, bool c,
                Entry* e, Handle* h) override {
    int rc = FakeOs::OpenEntry(d, n, a, c, e, h);
    if (rc == 0 && h->valid()) paths_[h->id()] = PathOf(d, n);
    return rc;
  }
  int OpenRoot(const std::string& p, Handle* r, size_t* l) override {
    int rc = FakeOs::OpenRoot(p, r, l);
    if (rc == 1) paths_[r->id()] = p.substr(0, *l);
    return rc;
  }

  // What writes to the kept folder's disk fails once it is full: on one file
  // system with the game directory, anything written; on another, what is
  // written there.
  long Write(const Handle& f, const char* b, size_t n) override {
    if (Full(f)) return Pass("Write", [] { return -ENOSPC; });
    return FakeOs::Write(f, b, n);
  }
  long WriteAt(const Handle& f, int64_t o, const char* b, size_t n) override {
    if (Full(f)) return Pass("WriteAt", [] { return -ENOSPC; });
    return FakeOs::WriteAt(f, o, b, n);
  }
  int Sync(const Handle& f) override {
    if (Full(f)) return Pass("Sync", [] { return -ENOSPC; });
    return FakeOs::Sync(f);
  }
  int CreateTemporary(const Handle& d, std::string* n, Handle* f) override {
    if (Full(d)) return Pass("CreateTemporary", [] { return -ENOSPC; });
    int rc = FakeOs::CreateTemporary(d, n, f);
    if (rc == 0) paths_[f->id()] = PathOf(d, *n);
    return rc;
  }
  int MakeDirectory(const Handle& d, const std::string& n) override {
    if (Full(d)) return Pass("MakeDirectory", [] { return -ENOSPC; });
    return FakeOs::MakeDirectory(d, n);
  }
  int LinkOpened(const Handle& f, const Handle& d,
                 const std::string& t) override {
    if (Full(d)) return Pass("LinkOpened", [] { return -ENOSPC; });
    return FakeOs::LinkOpened(f, d, t);
  }

 protected:
  long Through(const SeamCall& call) override {
    if (++calls == act_at && move != nullptr) move->make(play);
    return FakeOs::Through(call);
  }
  int Close(int id) override {
    paths_.erase(id);
    return FakeOs::Close(id);
  }

 private:
  std::string PathOf(const Handle& d, const std::string& n) const {
    if (d.IsCurrentDirectory()) return n;
    auto at = paths_.find(d.id());
    std::string dir = at == paths_.end() ? std::string("?") : at->second;
    if (n == "." || n.empty()) return dir;
    return dir.ends_with("/") ? dir + n : dir + "/" + n;
  }
  bool Full(const Handle& h) const {
    if (!play.disk_full) return false;
    if (kept_.starts_with("../")) return true;
    auto at = paths_.find(h.id());
    return at != paths_.end() && at->second.starts_with(kept_);
  }
  std::string kept_;
  std::map<int, std::string> paths_;
};

// One scenario: the run the adversary plays against, the game directory
// it starts from, and the kept folder.
struct Scenario {
  const char* name;
  InProcess run;
  std::function<void(const std::string& kept)> set_up;
};

// A game of the limit 30 whose slot 2 (Brynn) is removed, beside the kept
// folder `kept`, the game user's own folder and a file outside.
void GameWithItsFolders(const std::string& kept) {
  fs::create_directory("game");
  fs::create_directory(kGameUsers.filename());
  WriteFile(kOutside.filename(), "the game user's own, outside");
  fs::current_path("game");
  if (kept.starts_with("../")) {
    fs::create_directory(kept);
  } else {
    fs::remove_all(kept);
    fs::create_directories(kept);
  }
  SetUpGame("old bulletin\r\n");
  // The players' files are the game user's.
  for (const char* name : {"1.plr", "2.plr", "2_1.maz", "2_2.maz"}) {
    testing::GiveToTheOtherUser(name);
  }
  testing::GiveToTheOtherUser(kGameUsers);
}

// The same, the night after a keeping purge of 2024-03-14.
void AfterAKeepingNight(const std::string& kept) {
  GameWithItsFolders(kept);
  AdversaryOs os(kept);
  os.now.day = 14;
  InProcess keep = {daily::kProgram, daily::DailyRun, {"--keep-removed", kept}};
  ASSERT_EQ(RunIn(keep, os), kExitOk) << os.errors;
}

// A keeping purge cut short as it keeps its second file (a second name, or
// a copy): the first is kept, the rest still in the game directory.
void AfterACutNight(const std::string& kept) {
  GameWithItsFolders(kept);
  struct Cut {};
  class CutOs : public AdversaryOs {
   public:
    using AdversaryOs::AdversaryOs;

   protected:
    long Through(const SeamCall& call) override {
      // A second name made, or a copy finished.
      bool kept =
          call.method() == "LinkOpened" || call.method() == "SetCopyAccess";
      if (kept && ++kept_ == 2) throw Cut{};
      return AdversaryOs::Through(call);
    }

   private:
    int kept_ = 0;
  };
  InProcess keep = {daily::kProgram, daily::DailyRun, {"--keep-removed", kept}};
  CutOs os(kept);
  EXPECT_THROW(RunIn(keep, os), Cut) << os.errors;
}

// The bytes of each file of slot 2 before the nights.
std::map<std::string, std::string> Originals() {
  std::map<std::string, std::string> bytes;
  ScopedTempDir dir;
  SetUpGame("old bulletin\r\n");
  for (const char* name : kSlotFiles) bytes[name] = ReadFile(name);
  return bytes;
}

// Every file under `root`, by its path.
std::vector<fs::path> Tree(const fs::path& root) {
  std::vector<fs::path> all;
  if (!fs::exists(root)) return all;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    all.push_back(e.path());
  }
  return all;
}

// Whether a journal of a kept folder under `kept` lists the file `p`
// planted: the run judged it, and keeps it as the slot's.
bool Journaled(const std::string& kept, const Planted& p) {
  for (const fs::path& path : Tree(kept)) {
    if (path.filename() != "removed.fil" && path.filename() != "restored.fil") {
      continue;
    }
    std::optional<daily::Removal> journal =
        daily::ParseRemovalFile(ReadFile(path));
    const daily::KeptFile* f =
        journal ? journal->Find(p.path.string()) : nullptr;
    if (f != nullptr && f->identified &&
        SameFile(daily::AsEntry(*f), p.entry, true)) {
      return true;
    }
  }
  return false;
}

// What is wrong after a run, the promises of the suite.
std::string Broken(const std::string& kept, const Play& play,
                   const std::map<std::string, std::string>& originals,
                   bool judged_run, bool purge, const std::string& console,
                   int status) {
  std::string broken;
  // Nothing the run made is another user's to change, or set-id; what it
  // keeps is private.
  for (const fs::path& root : {fs::path("."), fs::path(kept)}) {
    for (const fs::path& path : Tree(root)) {
      testing::OwnerAndMode om = testing::OwnerAndModeOf(path);
      if (!om.known || om.owner != 0) continue;
      bool in_kept = root != ".";
      if ((om.mode & 07000) != 0) {
        broken += " set-id or sticky: " + path.string();
      }
      if ((om.mode & 022) != 0 || (in_kept && (om.mode & 077) != 0)) {
        broken += " open to others: " + path.string();
      }
    }
  }
  // Every byte of every file of the slot is in the game directory, where
  // the game user moved it, or in one kept folder.
  for (const auto& [name, bytes] : originals) {
    int folders = 0;
    bool found = false;
    for (const fs::path& path : Tree(kept)) {
      if (path.filename() == name && fs::is_regular_file(path) &&
          ReadFile(path) == bytes) {
        ++folders;
      }
    }
    for (const fs::path& at :
         {fs::path(name), kGameUsers / name, kGameUsers / (name + ".second")}) {
      found |=
          fs::is_regular_file(fs::symlink_status(at)) && ReadFile(at) == bytes;
    }
    if (folders > 1) broken += " " + name + " kept twice";
    if (folders == 0 && !found) broken += " " + name + " lost";
  }
  // What the run did not judge stays where the game user put it, as it
  // put it.
  if (!judged_run) {
    for (const Planted& p : play.planted) {
      fs::file_status st = fs::symlink_status(p.path);
      bool there =
          st.type() == p.type && (p.type != fs::file_type::regular ||
                                  (ReadFile(p.path) == p.bytes &&
                                   SameFile(Judge(p.path), p.entry, true)));
      if (!there && !(purge && Journaled(kept, p))) {
        broken += " " + p.path.string() + " taken";
      }
    }
  }
  // "Restored" only with every file back as it was kept.
  if (status == kExitOk && console.find("Restored: ") != std::string::npos) {
    for (const auto& [name, bytes] : originals) {
      bool planted = false;
      for (const Planted& p : play.planted) planted |= p.path == name;
      if (!planted && (!fs::is_regular_file(fs::symlink_status(name)) ||
                       ReadFile(name) != bytes)) {
        broken += " restored without " + name;
      }
    }
  }
  // Nothing outside the game directory and the kept folder changed.
  if (ReadFile(kOutside) != "the game user's own, outside") {
    broken += " the file outside changed";
  }
  return broken;
}

void PlayEveryCall(const Scenario& s) {
  std::string kept = s.run.args.back();
  if (s.run.args.front() == "--restore") {
    kept = kept.substr(0, kept.size() - std::string("/2024-03-14/2").size());
  }
  const std::map<std::string, std::string> originals = Originals();
  int calls = 0;
  std::map<std::string, uintmax_t> sizes;
  {
    ScopedTempDir dir;
    s.set_up(kept);
    if (::testing::Test::HasFailure()) return;
    for (const fs::path& path : Tree(kept)) {
      sizes[path.filename().string()] =
          fs::is_regular_file(path) ? fs::file_size(path) : 0;
    }
    AdversaryOs clean(kept);
    EXPECT_EQ(RunIn(s.run, clean), kExitOk) << clean.errors;
    calls = clean.calls;
  }
  // Every move of the table at every call; or, where the runs are slow
  // (under wine: ZW_ADVERSARY_IN_TURN), at every call one move, the table's
  // in turn.
  std::vector<const Move*> moves;
  for (const Move& move : Moves()) {
    if (move.windows || testing::ThisPlatform().owners) moves.push_back(&move);
  }
  bool in_turn = std::getenv("ZW_ADVERSARY_IN_TURN") != nullptr;
  int runs = 0, held = 0;
  for (size_t m = 0; m < moves.size(); ++m) {
    const Move& move = *moves[m];
    for (int at = 1; at <= calls; ++at) {
      if (in_turn && static_cast<size_t>(at) % moves.size() != m) continue;
      ++runs;
      ScopedTempDir dir;
      s.set_up(kept);
      AdversaryOs os(kept);
      os.act_at = at;
      os.move = &move;
      os.play.sizes = sizes;
      int status = RunIn(s.run, os);
      std::string broken;
      if (status != kExitOk && status != kExitFailure) {
        broken += " status " + std::to_string(status);
      }
      if (status == kExitFailure && os.errors.empty()) {
        broken += " no line on standard error";
      }
      bool purge = s.run.args.front() == "--keep-removed";
      broken +=
          Broken(kept, os.play, originals, false, purge, os.console, status);
      // The next night, with the game user gone quiet.
      AdversaryOs next(kept);
      int again = RunIn(s.run, next);
      if (again != kExitOk && (again != kExitFailure || next.errors.empty())) {
        broken += " next night: status " + std::to_string(again);
      }
      broken +=
          Broken(kept, next.play, originals, true, purge, next.console, again);
      if (broken.empty()) {
        ++held;
      } else {
        ADD_FAILURE() << s.name << ", " << move.name << " at call " << at << ":"
                      << broken << "\n"
                      << os.console << os.errors << next.errors;
      }
    }
  }
  std::cout << s.name << ": " << calls << " seam calls, " << runs
            << " moves of the game's user, " << held << " kept every promise\n";
}

// Where the scenarios keep removed players: beside the game directory
// natively; on Windows on the drive scripts/windows maps to a file system
// of its own, the case the programs meet there.
std::string KeptFolder() {
  std::string other = OtherFileSystem();
  return testing::ThisPlatform().owners || other.empty() ? "../kept" : other;
}

InProcess Keeping(const std::string& kept) {
  return {daily::kProgram, daily::DailyRun, {"--keep-removed", kept}};
}

TEST(Adversary, APurgeThatKeepsRemovedPlayers) {
  if (KeptFolder() != "../kept") GTEST_SKIP() << "kept on another drive here";
  PlayEveryCall({"a keeping purge", Keeping("../kept"), GameWithItsFolders});
}

TEST(Adversary, APurgeThatKeepsThemOnAnotherFileSystem) {
  std::string other = OtherFileSystem();
  if (other.empty()) GTEST_SKIP() << "no other file system here";
  PlayEveryCall({"a keeping purge onto another file system", Keeping(other),
                 GameWithItsFolders});
  fs::remove_all(other);
}

TEST(Adversary, ARestore) {
  std::string kept = KeptFolder();
  PlayEveryCall({"a restore",
                 {daily::kProgram,
                  daily::DailyRun,
                  {"--restore", kept + "/2024-03-14/2"}},
                 AfterAKeepingNight});
  if (kept != "../kept") fs::remove_all(kept);
}

TEST(Adversary, TheNightAfterAPurgeCutShort) {
  std::string kept = KeptFolder();
  PlayEveryCall({"the night after a cut", Keeping(kept), AfterACutNight});
  if (kept != "../kept") fs::remove_all(kept);
}

}  // namespace
}  // namespace zw
