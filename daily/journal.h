// The journals of a kept slot, in its slot folder: removed.fil, which a
// removal writes before its first file moves and closes with "complete"
// once every file is kept, and restoring.fil, which a restore writes
// before it puts anything back. A run cut short is taken up from its
// journal alone, never from what it finds at a name: a file is the
// journal's only when it is the same file (SameFile) or, for a copy the
// run made, the same bytes.
//
// removed.fil, each line ended by CR LF:
//   Removed: NAME last on:DATE # days: DAYS     the removal line
//   RECORD                                      the 30-byte roster record
//   FILE SIZE VOLUME:ID:BORN OWNER:GROUP MODE TIME KIND    a line per file
//   aside FOLDER                                (a folder of the game
//                                                directory names are taken
//                                                away through)
//   complete                                    every file is kept
// with SIZE in bytes, VOLUME, ID, OWNER and GROUP as decimal numbers, BORN
// when the file was made (nanoseconds since 1970; 0 where the system does
// not tell), MODE in octal, TIME the modification time as
// seconds.nanoseconds since 1970
// and KIND "file", or "link" for a link of the running user's own kept as
// a link. Earlier versions wrote no file lines, or "FILE SIZE" lines, and
// no "complete".
//
// restoring.fil: a line per file, "FILE STAGED HOW": the name under which
// the file comes back into the game directory first, and "linked" or
// "copied"; then "aside FOLDER" once such a folder is used.
#ifndef ZW_DAILY_JOURNAL_H_
#define ZW_DAILY_JOURNAL_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "file_services.h"
#include "removed_slot.h"

namespace zw::daily {

inline constexpr std::string_view kRemovalFile = "removed.fil";
// What removed.fil becomes once the slot is restored.
inline constexpr std::string_view kRestoredFile = "restored.fil";
inline constexpr std::string_view kRestoringFile = "restoring.fil";

// A file of a removal as the journal holds it.
struct KeptFile {
  std::string name;  // as on disk, in the game directory and the slot folder
  int64_t size = 0;
  // The line says what the file is (an earlier version's does not).
  bool identified = false;
  uint64_t volume = 0;
  uint64_t id = 0;
  int64_t born = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
  uint32_t mode = 0;
  int64_t modified = 0;
  bool link = false;
  bool operator==(const KeptFile&) const = default;
};

// The journal line of `entry`, the file `name`.
KeptFile Journaled(const std::string& name, const Entry& entry);
// What the journal says of `file`, as an entry to compare (SameFile).
Entry AsEntry(const KeptFile& file);

struct Removal {
  std::string line;  // without its line end
  RosterRecord record;
  // Which format: none of the files listed (the earliest), their names
  // and sizes, or the journal of this version.
  enum class Format { kUnlisted, kSized, kJournal } format = Format::kJournal;
  std::vector<KeptFile> files;
  std::string aside;  // a folder of the game directory, or empty
  bool complete = false;
  // The journal's line of `name`, or nullptr: found at once, however many
  // files the slot has.
  KeptFile* Find(std::string_view name);
  const KeptFile* Find(std::string_view name) const;
  // Adds a file's line; one of the same name is replaced.
  void Add(KeptFile file);
  // Keeps only the files `keep` is true for.
  void KeepOnly(const std::function<bool(const KeptFile&)>& keep);

 private:
  // The number of each file's line, by its name; made when first needed.
  mutable std::unordered_map<std::string, size_t> index_;
  void Index() const;
};
// The bytes of removed.fil.
std::string RemovalFileBytes(const Removal& removal);
// removed.fil read back, or none when it is not as RemovalFileBytes (or an
// earlier version) writes it.
std::optional<Removal> ParseRemovalFile(std::string_view bytes);

struct Staged {
  std::string name;
  std::string staged;
  bool copied = false;
  bool operator==(const Staged&) const = default;
};
struct RestoreJournal {
  std::vector<Staged> files;
  std::string aside;  // a folder of the game directory, or empty
};
std::string RestoringFileBytes(const RestoreJournal& journal);
std::optional<RestoreJournal> ParseRestoringFile(std::string_view bytes);
// The name a restore gives a file in the game directory before it takes
// its own: ".zw-r-" and twelve random characters, which the start-of-run
// clean-up leaves alone.
inline constexpr std::string_view kStagedPrefix = ".zw-r-";

}  // namespace zw::daily

#endif  // ZW_DAILY_JOURNAL_H_
