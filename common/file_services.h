// File services: the programs' only way to the file system.
//
// Files live in the current directory and are named with DOS names (see
// dos_names.h); which entries on disk answer a name is the resolver's answer
// (resolver.h), on which every service here acts. An open file is known by
// its channel, 1 to 255 (channel.h). A file written whole takes the one path
// of replacement.h.
//
// Every method either succeeds or throws Failure with the number of the
// failure report; none returns an error. Before its work each method makes
// the statement check of the session (the keyboard check).
#ifndef ZW_COMMON_FILE_SERVICES_H_
#define ZW_COMMON_FILE_SERVICES_H_

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "channel.h"
#include "failure.h"
#include "resolver.h"
#include "session.h"

namespace zw {

// A folder a run works in: the game directory, or one the operator named
// and those in it.
struct Folder {
  Handle handle;
  std::string path;  // for messages: as named, without a final separator
  Entry entry;       // what it is: its owner, its mount
};

// Whether `a` and `b`, entries of one name, are one file: by their volume,
// id and birth where the file system keeps ids (`stable_ids`), else by
// their size and modification time.
bool SameFile(const Entry& a, const Entry& b, bool stable_ids);

// A file opened to be moved (Files::OpenToMove): every step of its move
// acts on this handle, or on a name in a folder only the run may change.
struct MovingFile {
  Handle handle;
  Entry entry;             // what it was found to be when it was opened
  std::string name;        // its name in its folder
  std::string path;        // for messages
  bool stable_ids = true;  // of its folder's file system
};

class Files {
 public:
  explicit Files(Session& session);
  ~Files();
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  // Whether at least one file matches `name` (wildcards allowed), as the DOS
  // directory search sees it: directories, hidden and system files never
  // match, and a directory in the name that does not exist gives no match.
  // A link of another user matches, so that using it is refused rather than
  // passed over.
  bool Exists(std::string_view name);

  // Whether the game directory's listing holds an entry of the plain name
  // `name` in any spelling: a question for a message, not a statement of
  // the run. It makes no keyboard check and fails on nothing (true when the
  // directory cannot be read).
  bool Holds(std::string_view name);

  // The names on disk of every file that matches `name` (wildcards
  // allowed), in name order.
  std::vector<std::string> Matching(std::string_view name);
  // The names on disk of every entry that answers `name`, of any kind: a
  // directory, a hidden or system file and a link of another user too.
  std::vector<std::string> AllMatching(std::string_view name);

  // The names on disk of every entry of the game directory that answers
  // `name` (wildcards allowed), whatever it is: a directory, a link that
  // leads nowhere, a device. Nothing is opened. In name order.
  std::vector<std::string> NamesAnswering(std::string_view name);

  // Opens the existing file `name` for reading on `channel`. Fails with
  // "File not found", "Path not found", "File already open" (channel in use,
  // or the file is open for writing), "Bad file name" (wildcards), and
  // "Path/File access error" for a directory of that name in any case, a
  // second spelling of the name, a link of another user or anything but a
  // regular file.
  void OpenForReading(std::string_view name, int channel);
  // Exists, then OpenForReading when it is true, with one look at the
  // directory entries: whether the file was there (and is now open).
  bool OpenForReadingIfExists(std::string_view name, int channel);

  // Opens `name` for writing on `channel`, creating it under the program's
  // spelling when missing. An existing file is cut at the first write-out
  // or at close. Fails as OpenForReading, and with "Path/File access error"
  // for a read-only, hidden or system file.
  void OpenForWriting(std::string_view name, int channel);

  // Closes `channel` (ignored when not open), writing out its buffer; a
  // file written in place is flushed to disk, and a replacement
  // (OpenReplacement) is complete then and committed. Fails with "Disk
  // full" when the buffer cannot be written completely; the channel is
  // released all the same.
  void Close(int channel);
  // Closes every open channel in ascending order, as Close.
  void CloseAll();
  // Closes every open channel and writes out what it can, reporting nothing:
  // the end of a run that already failed or was broken off. A replacement
  // that was not committed is removed.
  void CloseAllQuietly() noexcept;

  // Deletes every file that matches `name` (wildcards allowed, every
  // spelling of a plain name), in name order; a link is deleted itself,
  // never its target. Fails before deleting any with "File not found" when
  // none matches, "File already open" for a file open in this program and
  // "Path/File access error" for a read-only one. A match of `last` (no
  // wildcards) is deleted after all the others, once their deletion is on
  // disk (the directory flushed).
  void Delete(std::string_view name, std::string_view last = {});

  // Gives the file `from` of the game directory (no wildcards) the new name
  // `to`, which no entry may answer, never replacing; then flushes the game
  // directory. The file keeps its bytes and access; an own link at `from`
  // is renamed itself. Fails as Delete does for `from` (missing, open,
  // read-only, refused), with "File already exists" when an entry answers
  // `to`, and "Path/File access error" when the game directory is
  // read-only.
  void Rename(std::string_view from, std::string_view to);

  // Flushes the game directory: the names made and deleted in it so far
  // survive a power cut.
  void FlushDirectory();

  // Puts the complete file `from` in the place of `to` in one step: `from`,
  // a whole file that is on disk already (replacement.h), takes the access
  // of `to` and is renamed over it (over the target of a link of the running
  // user's own at `to`), so that at every instant `to` is either its old or
  // its new file. The new name reaches the disk with the directory's next
  // flush. Fails before anything changes with "File not found" when `from`
  // is missing, "Path/File access error" when `to` may not be changed (as
  // OpenForWriting), and "File already open" when either is open.
  void Replace(std::string_view from, std::string_view to);

  // Opens for writing on `channel` the new file `name` of the current
  // directory, made at its own name exclusively (after refusing what stands
  // there as OpenForWriting does), readable by the running user alone
  // while it is written. Close writes it out, gives it the access a file
  // replacing `access_of` gets (replacement.h) and flushes it; a run that
  // ends before leaves it private, holding what was written out.
  void OpenNewFile(std::string_view name, int channel,
                   std::string_view access_of);

  // Opens for writing on `channel` a new temporary file that
  // CommitReplacement later puts in the place of `name` (replacement.h),
  // after refusing `name` as Replace would. The temporary file stays
  // readable by the running user alone when `private_file`; it is removed if
  // the replacement does not take place.
  void OpenReplacement(std::string_view name, int channel, bool private_file);
  // Writes out and flushes the file of `channel`, closes it and renames it
  // over the file it replaces, in one step; then flushes the directory.
  void CommitReplacement(int channel);

  // Closes `channel` (ignored when not open) without writing out its
  // buffer; a replacement not yet committed is removed. Reports nothing.
  void Abandon(int channel) noexcept;

  // Copies the file open for reading on `from`, from its start and byte for
  // byte, to the file open for writing on `to`.
  void CopyFile(int from, int to);

  // A dry run's question, changing nothing: fails as the change of `name`
  // would, by the file's own state and by the system's rules for the
  // running user (the directory's rights and sticky bit, the file's owner,
  // group and mode, a read-only file system). kReplace stands for
  // OpenReplacement and its commit (a new file when `name` is missing),
  // kWriteInPlace for OpenRecordFile, kDelete for Delete(name, last).
  enum class Change { kReplace, kWriteInPlace, kDelete };
  void CheckChange(std::string_view name, Change change,
                   std::string_view last = {});

  // Removes the temporary files that runs of the running user killed
  // before their end left behind. Only safe while this run holds the game
  // directory. Never fails: returns, as failures to warn of, the leftovers
  // it leaves: one it could not remove, and another user's, all of which
  // are one failure however many they are.
  std::vector<Failure> RemoveStaleTemporaries();

  // The game directory itself.
  const Entry& GameDirectory() { return resolver_.GameDirectory(); }

  // The game files this run made or put in place whole (replacements and
  // new files), as on disk, in the order they were made.
  const std::vector<std::string>& Made() const { return made_; }

  // The name on disk of the file open on `channel`.
  const std::string& PathOf(int channel);

  // Readers on a channel open for reading (text_fields.h). Fail with "Bad
  // file name or number" when the channel is not open and "Input past end
  // of file" when it is open for writing or its file has ended.
  // With `keep`, only the first `keep` bytes are returned, and held.
  std::string ReadTextField(int channel, size_t keep = kWhole);
  void SkipTextField(int channel) { ReadTextField(channel, 0); }
  // `raw`, when given, receives the bytes of the field before conversion.
  float ReadNumberField(int channel, std::string* raw = nullptr);
  std::string ReadLine(int channel);
  // The rest of the file, as the readers see its bytes (NUL bytes dropped,
  // to the end or a Ctrl-Z); an empty text at its end.
  std::string ReadRest(int channel);
  LineEnds ReadLineEnds(int channel, size_t head, size_t tail);

  // Writers on a channel open for writing. Fail with "Bad file name or
  // number" when it is not open, "Bad file mode" when it is open for
  // reading, and "Disk full" when a write-out is not complete.
  void WriteText(int channel, std::string_view text);
  void WriteTextLine(int channel, std::string_view text);
  // One line written as the pieces it is made of, copying none of them.
  void WriteTextLine(int channel, std::span<const std::string_view> pieces);
  void WriteNumberLine(int channel, float value);

  // Record files (record_file.h). Opens `name` for records of
  // `record_length` bytes, creating it empty when missing; a file that may
  // not be written (read-only, hidden, system) is refused with "Path/File
  // access error" before any record is read. With `look_only` the file must
  // exist and is opened for reading only, its writes refused.
  void OpenRecordFile(std::string_view name, int channel, int record_length,
                      bool look_only = false);
  // Fills `buffer` from record `number`; bytes past the end read as 0x00.
  // Returns how many bytes came from the file (0 for a record wholly past
  // its end).
  size_t ReadRecord(int channel, long number, std::span<char> buffer);
  // Fills `buffer`, whole records, from record `first` on, in one read;
  // bytes past the end read as 0x00. Returns how many came from the file.
  size_t ReadRecords(int channel, long first, std::span<char> buffer);
  // Writes `buffer` as record `number`, lengthening the file as needed.
  void WriteRecord(int channel, long number, std::span<const char> buffer);

  // Folders: the game directory, a folder the operator names (relative to
  // the game directory or absolute), and the folders in them. Names in a
  // folder are names as on disk, one name each, never DOS names; a folder is
  // judged on its own handle and its links followed by the rules of
  // own_links.h. Every service fails with the failure of its call, naming
  // the file as `folder.path/name`.

  // The game directory, as a folder.
  Folder GameFolder();
  // Opens the folder `path`. Fails with "Path/File access error" when there
  // is no such folder, it is not a folder, or it leads through a link of
  // another user.
  Folder OpenFolder(const std::string& path);
  // The folder `name` of `in`, or none when nothing is there; fails with
  // "Path/File access error" when it is no folder.
  std::optional<Folder> OpenFolderIn(const Folder& in, const std::string& name);
  // Makes the new folder `name` in `in` and flushes `in`; none when the name
  // is taken.
  std::optional<Folder> MakeFolderIn(const Folder& in, const std::string& name);
  // The names in `folder`, in name order.
  std::vector<std::string> NamesIn(const Folder& folder);
  // What the entry `name` of `folder` is, itself, never what a link there
  // leads to; none when nothing is there.
  std::optional<Entry> LookIn(const Folder& folder, const std::string& name);
  // The whole regular file `name` of `folder`.
  std::string ReadIn(const Folder& folder, const std::string& name);
  // Writes `bytes` whole as the file `name` of `folder` (replacement.h),
  // a new file or in the place of the one there, readable by the running
  // user alone.
  void WriteIn(const Folder& folder, const std::string& name,
               std::string_view bytes);
  // Gives the entry `from` of `folder` the name `to` there, never replacing
  // ("File already exists"), and flushes the folder.
  void RenameIn(const Folder& folder, const std::string& from,
                const std::string& to);
  // Removes the entry `name` of `folder` (a link itself); its folder is not
  // flushed.
  void RemoveIn(const Folder& folder, const std::string& name);
  // Flushes `folder`: the names made and taken away in it survive a power
  // cut.
  void FlushFolder(const Folder& folder);
  // Asks, changing nothing, whether the running user may make a new entry
  // `name` in `folder`: fails as the making would.
  void CheckMakeIn(const Folder& folder, const std::string& name);
  // Removes the temporary files that runs of the running user left in
  // `folder`; another user's are left, and not counted.
  void RemoveLeftoversIn(const Folder& folder);

  // Makes `folder`, a folder of the run's own, private (Os::MakePrivate).
  void MakePrivate(const Folder& folder);
  // Whether a user other than its owner, root and the system's own may add,
  // remove or rename entries in `folder` (Os::OthersMayChange).
  bool OthersMayChange(const Folder& folder);
  // Whether `inner` is `outer` or lies inside it.
  bool Inside(const Folder& inner, const Folder& outer);

  // How files get from one folder to another.
  enum class Transfer {
    kMove,  // the same mount: a second name, then the first taken away
    kCopy,  // another mount: a complete copy, then the original taken away
  };
  // Whether a file of `from` can be given a second name in `to`, or must be
  // copied.
  Transfer TransferBetween(const Folder& from, const Folder& to);

  // Moving a file that was judged, never a name. The file is opened once
  // and compared with what was judged of it; every later step acts on its
  // handle, or on a name in a folder that no one but the run may change.

  // The regular file `name` of `folder`, opened to be moved and found to be
  // the file `judged` describes (SameFile). Fails with "Path/File access
  // error" naming it when it is gone, or another file or entry stands at
  // its name now.
  MovingFile OpenToMove(const Folder& folder, const std::string& name,
                        const Entry& judged);
  // Gives `file` the name `name` in `to`, never replacing ("File already
  // exists"): a second name made from its handle, unless `copy`; else (and
  // where no second name can be made: another mount, a file system of one
  // name a file, a system that refuses it) a complete copy of its bytes
  // read from its handle, given `access` (Os::SetCopyAccess), flushed, and
  // named only once whole. `to` is not flushed. Returns whether it copied.
  bool NameIn(MovingFile& file, const Folder& to, const std::string& name,
              bool copy, const CopyAccess& access);
  // Takes the name of `file` away from its folder `from` by its handle,
  // where the platform removes a file by its handle (the name goes when
  // the handle is closed, which this does). False where it cannot: then
  // TakeAwayThrough.
  bool RemoveOpened(MovingFile& file, const Folder& from);
  // Takes the entry `name` of `from` away through `aside`, a folder only
  // the run may change, on the mount of `from`: the name is renamed there,
  // never replacing, to AsideName, the entry is compared with `judged` and
  // removed when it is that file. Another entry (the name was given to
  // another file meanwhile) is renamed back; when its name is taken again,
  // it is left in `aside`, and the text returned names it, for standard
  // error. A name already gone is no failure. Neither folder is flushed.
  std::string TakeAwayThrough(const Folder& from, const std::string& name,
                              const Entry& judged, bool stable_ids,
                              const Folder& aside);
  // The name in a folder of the run's own under which TakeAwayThrough
  // judges an entry `name` taken from another folder.
  static std::string AsideName(const std::string& name);
  // Gives the link `name` of `from`, found to be `judged`, the second name
  // `to_name` in `to`, never replacing, and checks there that it is that
  // link (one that is not is taken away again, and the run fails naming
  // it). `to` is not flushed.
  void LinkIn(const Folder& from, const std::string& name, const Folder& to,
              const std::string& to_name, const Entry& judged);
  // Gives the entry `from` of `from_folder` the name `to` in `to_folder`
  // (the same mount), never replacing ("File already exists").
  void MoveName(const Folder& from_folder, const std::string& from,
                const Folder& to_folder, const std::string& to);
  // Removes the empty folder `name` of `in`, when it is still `folder`.
  void RemoveFolderIn(const Folder& in, const std::string& name,
                      const Folder& folder);
  // Twelve characters no one can have chosen in advance (Os::RandomName).
  std::string RandomName();
  // Puts a private copy of the regular file `name` of `folder`, a folder
  // only the run may change, in its place: a file that another name
  // reaches stops being reachable through the copy. Flushes `folder`.
  void ReplaceByCopy(const Folder& folder, const std::string& name);
  // Whether the regular files `a` of `in_a` and `b` of `in_b` hold the same
  // bytes.
  bool SameBytes(const Folder& in_a, const std::string& a, const Folder& in_b,
                 const std::string& b);

  // Deletes the files `names` of the game directory, names as on disk (a
  // link itself), each judged as Delete judges them before the first is
  // deleted.
  void DeleteFiles(const std::vector<std::string>& names);
  // The dry run's question of DeleteFiles: fails as it would.
  void CheckDeleteFiles(const std::vector<std::string>& names);

 private:
  // Checks a name and a free channel before a file is opened on it.
  DosName NameToOpen(std::string_view text, int channel);
  // The channel `channel` ("Bad file name or number" when not open), and
  // the same in the mode a service needs.
  Channel& Opened(int channel);
  Channel& Reading(int channel);
  Channel& Writing(int channel);
  Channel& Records(int channel);
  // Closes the file of `channel` and forgets the channel, reporting the
  // error value of the close, or 0.
  int CloseChannel(int channel);
  // The files that Delete(name, last) deletes, in its order, each judged
  // as it judges them; those from `last` on answer the name `last`.
  struct Removal {
    std::vector<Match*> files;
    size_t last = 0;
  };
  Removal ToDelete(Resolution& r, std::string_view last);
  // Puts the replacement open on `channel` in its place (replacement.h).
  void Commit(int channel);
  // The one file that a plain name names, for an open or a replacement, or
  // nullptr when none. Fails with "Path not found" when the name's directory
  // is missing, and with "Path/File access error" when a directory answers
  // the name or more than one file does (two spellings of it).
  Match* TheFile(Resolution& r);
  // As TheFile, failing with "File not found" when there is none, or with
  // the reason the file may not be used.
  Match& TheExistingFile(Resolution& r);
  // Fails unless `channel` is a channel number with no file open on it.
  void CheckFreeChannel(int channel);
  // Opens the file that `r` found for reading on `channel`.
  void OpenToRead(Resolution& r, int channel);
  // Fails with "Path/File access error" for a change of the game directory's
  // entry `name` when the game directory is read-only by the programs' own
  // rule (its read-only attribute: on Linux its owner write bit clear).
  void RefuseReadOnlyDirectory(const DosName& name);
  // Fails when `m` may not be written or replaced: the reason it was
  // refused, or read-only, hidden or system, or it has more than one name.
  void RefuseToChange(const Match& m);
  // Fails with the reason `m` was refused.
  [[noreturn]] void FailRefused(const Match& m);
  // The access that a file replacing `old` keeps, or null for that of a new
  // file.
  const Entry* AccessToKeep(const Match& old);
  bool IsOpen(const std::string& path, bool writing_only) const;
  // Runs a reader on `c`, naming its file in a failure.
  template <typename Read>
  auto Reads(Channel& c, Read read);

  // The path of the entry `name` of `folder`, for messages.
  static std::string PathIn(const Folder& folder, const std::string& name);
  // Keeps the index of the game directory in step with `name` made or
  // taken away in `folder`.
  void Made(const Folder& folder, const std::string& name);
  void Gone(const Folder& folder, const std::string& name);
  // A complete copy of the file open on `source` (described by `entry`,
  // `path` in messages), made in `to` under a temporary name, given
  // `access`, flushed and closed: its temporary name. `target` names it in
  // messages. The source's handle is handed back.
  std::string CopyToTemporary(Handle& source, const Entry& entry,
                              const std::string& path, const Folder& to,
                              const std::string& target,
                              const CopyAccess& access);
  // The matches of the names `names` (as on disk) of the game directory,
  // judged as ToDelete judges them.
  std::vector<Resolution> ToDeleteFiles(const std::vector<std::string>& names);

  Session& session_;
  Os& os_;
  Resolver resolver_;
  std::array<std::unique_ptr<Channel>, 256> channels_;
  std::vector<std::string> made_;
};

}  // namespace zw

#endif  // ZW_COMMON_FILE_SERVICES_H_
