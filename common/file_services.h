// File services: the programs' only way to the file system.
//
// Files live in the current directory and are named with DOS names (see
// dos_names.h). An open file is known by its channel, 1 to 255. Text files
// are written through a 512-byte buffer; an existing file opened for writing
// keeps its bytes until that buffer is first written out or the file is
// closed, and is cut to zero length then. Record files (record_file.h) are
// read and written by record number, straight to the file.
//
// Every method either succeeds or throws Failure with the number of the
// failure report; none returns an error. Before its work each method makes
// the statement check of the session (the keyboard check).
#ifndef ZW_COMMON_FILE_SERVICES_H_
#define ZW_COMMON_FILE_SERVICES_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "directory_index.h"
#include "dos_names.h"
#include "os.h"
#include "session.h"

namespace zw {

inline constexpr size_t kBufferSize = 512;

class Files {
 public:
  explicit Files(Session& session);
  ~Files();
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  // Whether at least one file matches `name` (wildcards allowed).
  // Directories never match; a directory in the name that does not exist
  // gives no match. A link of another user matches, so that using it is
  // refused rather than passed over.
  bool Exists(std::string_view name);

  // The names on disk of every file that matches `name` (wildcards
  // allowed), in name order.
  std::vector<std::string> Matching(std::string_view name);

  // Opens the existing file `name` for reading on `channel`. Fails with
  // "File not found", "Path not found", "File already open" (channel in use,
  // or the file is open for writing), "Bad file name" (wildcards), and
  // "Path/File access error" for a directory of that name in any case, a
  // link of another user or anything but a regular file.
  void OpenForReading(std::string_view name, int channel);

  // Opens `name` for writing on `channel`, creating it under the program's
  // spelling when missing. An existing file is cut at the first write-out
  // or at close. Fails as OpenForReading, and with "Path/File access error"
  // for a read-only file.
  void OpenForWriting(std::string_view name, int channel);

  // Closes `channel` (ignored when not open), writing out its buffer. Fails
  // with "Disk full" when the buffer cannot be written completely; the
  // channel is released all the same.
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
  // wildcards) is deleted after all the others.
  void Delete(std::string_view name, std::string_view last = {});

  // Gives the file `from` the name `to`. Fails with "File not found" when
  // `from` is missing and "File already exists" when `to` exists.
  void Rename(std::string_view from, std::string_view to);

  // Puts the complete file `from` in the place of `to` in one step: `from`
  // is flushed to stable storage and then renamed over `to`, so that at
  // every instant `to` is either its old or its new file. Fails before
  // anything changes with "File not found" when `from` is missing,
  // "Path/File access error" when `to` is read-only, a directory, a link of
  // another user or not a regular file, and "File already open" when either
  // is open.
  void Replace(std::string_view from, std::string_view to);

  // Opens for writing on `channel` a new temporary file that
  // CommitReplacement later puts in the place of `name`, after refusing
  // `name` as Replace would. The temporary file is readable by the running
  // user alone when `private_file`; it is removed if the replacement does
  // not take place.
  void OpenReplacement(std::string_view name, int channel, bool private_file);
  // Writes out and flushes the file of `channel`, closes it and renames it
  // over the name it replaces, in one step; then flushes the directory.
  void CommitReplacement(int channel);

  // Closes `channel` (ignored when not open) without writing out its
  // buffer; a replacement not yet committed is removed. Reports nothing.
  void Abandon(int channel) noexcept;

  // Copies the file open for reading on `from`, from its start and byte for
  // byte, to the file open for writing on `to`.
  void CopyFile(int from, int to);

  // Removes the temporary files that runs killed before their end left
  // behind. Only safe while this run holds the game directory.
  void RemoveStaleTemporaries();

  // The name on disk of the file open on `channel`.
  const std::string& PathOf(int channel);

  // Readers on a channel open for reading (text_fields.h). Fail with "Bad
  // file name or number" when the channel is not open and "Input past end
  // of file" when it is open for writing or its file has ended.
  std::string ReadTextField(int channel);
  // `raw`, when given, receives the bytes of the field before conversion.
  float ReadNumberField(int channel, std::string* raw = nullptr);
  std::string ReadLine(int channel);

  // Writers on a channel open for writing. Fail with "Bad file name or
  // number" when it is not open, "Bad file mode" when it is open for
  // reading, and "Disk full" when a write-out is not complete.
  void WriteText(int channel, std::string_view text);
  void WriteTextLine(int channel, std::string_view text);
  void WriteNumberLine(int channel, float value);

  // Record files (record_file.h). Opens `name` for records of
  // `record_length` bytes, creating it empty when missing; a read-only file
  // is opened for reading only. With `look_only` the file must exist and
  // is opened for reading only.
  void OpenRecordFile(std::string_view name, int channel, int record_length,
                      bool look_only = false);
  // Fills `buffer` from record `number`; bytes past the end read as 0x00.
  // Returns how many bytes came from the file (0 for a record wholly past
  // its end).
  size_t ReadRecord(int channel, long number, std::span<char> buffer);
  // Writes `buffer` as record `number`, lengthening the file as needed.
  void WriteRecord(int channel, long number, std::span<const char> buffer);

 private:
  enum class ChannelKind { kReading, kWriting, kRecords };
  struct Channel;
  class ChannelSource;
  // A directory entry that answers a name.
  struct Entry {
    std::string path;
    FileInfo info;
  };

  // Checks a name and a free channel before a file is opened on it.
  DosName NameToOpen(std::string_view text, int channel);
  // Puts the newly opened file `fd` on `channel`.
  Channel& Take(int channel, ChannelKind kind, const std::string& path, int fd);
  // The entry of an open channel ("Bad file name or number" otherwise).
  Channel& Opened(int channel);
  Channel& Reading(int channel);
  Channel& Writing(int channel);
  Channel& Records(int channel);
  // The one step that resolves a name: every entry that answers `name`
  // (every spelling of a plain name, the exact one first), with what it is.
  // Sets `path_missing` when the directory of the name does not exist.
  std::vector<Entry> Lookup(const DosName& name, bool* path_missing);
  // The one file that `name` names, for opening, replacing or renaming it:
  // its entry, or an entry with an empty path when there is none. Fails
  // with "Path/File access error" when a directory answers the name and
  // with "Path not found" when the name's directory is missing.
  Entry FindFile(const DosName& name);
  // As FindFile, failing with "File not found" when there is none.
  Entry FindExisting(const DosName& name);
  // Fails when `entry` may not be written or replaced: read-only, a link of
  // another user, not a regular file.
  void RefuseToChange(const Entry& entry);
  // The path on disk of the file `name` that is about to be written or
  // replaced: the existing file, refused as RefuseToChange does or when this
  // program holds it open, or the program's own spelling when there is none.
  std::string PathToChange(const DosName& name);
  // Fails with "Path/File access error" for the read-only file at `path`.
  [[noreturn]] static void FailReadOnly(const std::string& path);
  // The index of the current directory, read once per run.
  const DirectoryIndex& CurrentDirectory();
  // Keeps the index in step with a file this run created (`present`) or
  // deleted.
  void Indexed(const std::string& path, bool present);
  bool IsOpen(const std::string& path, bool writing_only) const;
  void Append(Channel& c, std::string_view bytes);
  // Writes `bytes` to the file (cutting it first), counting in `written`
  // what went out before a failure.
  void WriteOut(Channel& c, std::string_view bytes, size_t* written);
  // Writes out the buffer; what could not be written stays in it.
  void Flush(Channel& c);
  void Release(Channel& c);
  int OpenRetrying(const std::string& path, OpenMode mode);
  // Runs a reader on `c`, naming its file in a failure.
  template <typename Read>
  auto Reads(Channel& c, Read read);

  Session& session_;
  Os& os_;
  std::array<std::unique_ptr<Channel>, 256> channels_;
  std::optional<DirectoryIndex> cwd_index_;
};

}  // namespace zw

#endif  // ZW_COMMON_FILE_SERVICES_H_
