// Resolving a game file's DOS name: which directory entries answer it, and
// what each of them is.
//
// The programs name their files with DOS names, which do not see case; on a
// case-sensitive file system one name can be answered by several entries
// ("score.fil" and "SCORE.FIL"). The resolver is the one place that finds
// them. It reads the current directory once per run, keeps its index in step
// with what the run itself creates and deletes, and judges every entry that
// answers a name as it opens it for the access the operation needs
// (OpenGameFile), so that what was judged is what is used.
#ifndef ZW_COMMON_RESOLVER_H_
#define ZW_COMMON_RESOLVER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos_names.h"
#include "os.h"
#include "own_links.h"

namespace zw {

// One directory entry that answers a name, and the file it leads to: the
// entry itself, or the end of the own links at it.
struct Match {
  std::string entry;  // the entry's path as on disk, with the name's directory
  FileInfo file;      // what it leads to (file.path for messages, file.name
                      // in `dir`)
  int refusal = 0;    // the error value that refuses it (a link of another
                      // user, a directory, not a file), or 0
  Handle handle;      // the file, open for the access asked for when usable
  Handle dir;         // the directory the file is in
};

// Where the file of a name is made when no entry answers it.
struct NewFileAt {
  Handle dir;
  std::string name;  // in `dir`
  std::string path;  // for messages
};

// The answer for one name. The handles it holds that the caller does not
// move out are closed with it.
struct Resolution {
  explicit Resolution(DosName n) : name(std::move(n)) {
    create_at.name = create_at.path = name.dir + name.name;
    create_at.dir = Handle::Here();
  }

  DosName name;
  // The directory of the name does not exist.
  bool path_missing = false;
  // Every entry that answers the name: the program's own spelling first,
  // then in name order.
  std::vector<Match> matches;
  // Where a file of the name is made when none answers it: the program's
  // spelling, or the end of a link of the running user's own at it that
  // leads nowhere (so that the link stays).
  NewFileAt create_at;
};

class Resolver {
 public:
  explicit Resolver(Os& os) : os_(os) {}
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  // Every entry that answers `name` (every spelling of a plain name; every
  // match of a pattern), each opened for `access`. With `create`, when no
  // entry answers a plain name, its file is created under the program's
  // spelling (at the end of a link of the running user's own at that name).
  // Entries that vanished meanwhile, and own links that lead nowhere, are
  // left out. Fails when a directory cannot be read or an entry cannot be
  // opened for another reason than what it is.
  Resolution Resolve(const DosName& name, Access access, bool create = false);
  // False when no entry can answer `name`: a plain 8.3 name of the current
  // directory that its listing does not hold. A quick answer that opens
  // nothing; true means Resolve must look.
  bool MayAnswer(const DosName& name);

  // The names of the current directory, as on disk, that answer `name`
  // (a name of the current directory), whatever their entries are: nothing
  // is opened. In name order.
  std::vector<std::string> Names(const DosName& name);

  // Keeps the index in step with an entry this run made or deleted.
  void Created(const std::string& path);
  void Removed(const std::string& path);

  // The temporary files that runs killed before their end left in the
  // current directory, as its one listing found them.
  std::vector<std::string> Leftovers();

  // The current directory (the game directory) itself, looked at once.
  const Entry& GameDirectory();
  // Its owner.
  uint32_t GameDirectoryOwner() { return GameDirectory().owner; }

 private:
  // The valid 8.3 names of one directory, found by their eleven-character
  // form. The names lie in blocks of 16-byte entries, in the order of the
  // listing; the keys (the hash of a name's form and its number) are
  // sorted once the listing is read, and a name is found by a binary
  // search. Names the run adds after that are kept in a short list of
  // their own until it grows long enough to sort in. Every step reads or
  // writes the names in order, so that each name costs the same whatever
  // their number: some 32 bytes a name at most.
  class Index {
   public:
    // `name` joins the index unless it is there already. While the listing
    // is read (before Sort), names are taken as they come: a listing holds
    // each name once.
    void Add(std::string_view name);
    // Makes the names added so far searchable.
    void Sort();
    void Remove(std::string_view name);
    // The names that answer `pattern` (wildcards allowed), in name order.
    std::vector<std::string> Matches(const DosName& pattern) const;

   private:
    struct Entry {
      bool there;
      char name[15];  // NUL-terminated; a valid 8.3 name has at most 12
    };
    static constexpr size_t kBlockEntries = 1024;
    Entry& At(uint32_t number) const;
    void Append(std::string_view name);
    // Calls `each` with the number of every entry whose form has `hash`
    // until it returns true.
    template <typename Each>
    void EachWithHash(uint32_t hash, Each&& each) const;
    // The number of the entry of `name` (there or gone), or -1.
    int64_t Find(std::string_view name, uint32_t hash) const;
    std::vector<std::unique_ptr<Entry[]>> blocks_;
    uint32_t count_ = 0;
    bool sorted_ = false;
    // hash << 32 | number, in order.
    std::vector<uint64_t> keys_;
    // The same of the names added since, in the order they came.
    std::vector<uint64_t> added_;
  };
  // Reads the directory `dir`, whose path is `path`, into `index` (and
  // the leftovers, for the current one).
  void Read(const Handle& dir, const std::string& path, Index* index,
            std::vector<std::string>* leftovers);
  const Index& CurrentDirectory();

  Os& os_;
  std::optional<Entry> here_;
  std::optional<Index> cwd_;
  std::vector<std::string> leftovers_;
};

}  // namespace zw

#endif  // ZW_COMMON_RESOLVER_H_
