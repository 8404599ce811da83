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
#include "session.h"

namespace zw {

inline constexpr size_t kBufferSize = 512;

class Files {
 public:
  explicit Files(Session& session);
  ~Files();
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  // Whether at least one ordinary file matches `name` (wildcards allowed).
  // Directories never match; a directory in the name that does not exist
  // gives no match.
  bool Exists(std::string_view name);

  // Opens the existing file `name` for reading on `channel`. Fails with
  // "File not found", "Path not found", "File already open" (channel in use,
  // or the file is open for writing), "Bad file name" (wildcards).
  void OpenForReading(std::string_view name, int channel);

  // Opens `name` for writing on `channel`, creating it under the program's
  // spelling when missing. An existing file is cut at the first write-out
  // or at close. A read-only file or a directory fails with "Path/File
  // access error"; a file already open fails with "File already open".
  void OpenForWriting(std::string_view name, int channel);

  // Closes `channel` (ignored when not open), writing out its buffer. Fails
  // with "Disk full" when the buffer cannot be written completely; the
  // channel is released all the same.
  void Close(int channel);
  // Closes every open channel in ascending order, as Close.
  void CloseAll();
  // Closes every open channel and writes out what it can, reporting nothing:
  // the end of a run that already failed or was broken off.
  void CloseAllQuietly() noexcept;

  // Deletes every ordinary file that matches `name` (wildcards allowed), in
  // name order. Fails with "File not found" when none matches, "File already
  // open" for a file open in this program and "Path/File access error" for a
  // read-only one; files deleted before a failure stay deleted. A match of
  // `last` (no wildcards) is deleted after all the others.
  void Delete(std::string_view name, std::string_view last = {});

  // Gives the file `from` the name `to`. Fails with "File not found" when
  // `from` is missing and "File already exists" when `to` exists.
  void Rename(std::string_view from, std::string_view to);

  // Puts the complete file `from` in the place of `to` in one step: `from`
  // is flushed to stable storage and then renamed over `to`, so that at
  // every instant `to` is either its old or its new file. Fails before
  // anything changes with "File not found" when `from` is missing,
  // "Path/File access error" when `to` is read-only and "File already open"
  // when either is open.
  void Replace(std::string_view from, std::string_view to);

  // The path of the file `name` as it stands on disk, or the program's own
  // spelling when no such file exists.
  std::string DiskPath(std::string_view name);

  // Readers on a channel open for reading (text_fields.h). Fail with "Bad
  // file name or number" when the channel is not open and "Input past end
  // of file" when it is open for writing or its file has ended.
  std::string ReadTextField(int channel);
  float ReadNumberField(int channel);
  std::string ReadLine(int channel);

  // Writers on a channel open for writing. Fail with "Bad file name or
  // number" when it is not open, "Bad file mode" when it is open for
  // reading, and "Disk full" when a write-out is not complete.
  void WriteText(int channel, std::string_view text);
  void WriteTextLine(int channel, std::string_view text);
  void WriteNumberLine(int channel, float value);

  // Record files (record_file.h). Opens `name` for records of
  // `record_length` bytes, creating it empty when missing; a read-only file
  // is opened for reading only.
  void OpenRecordFile(std::string_view name, int channel, int record_length);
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

  // Checks a name and a free channel before a file is opened on it.
  DosName NameToOpen(std::string_view text, int channel);
  // Puts the newly opened file `fd` on `channel`.
  Channel& Take(int channel, ChannelKind kind, const std::string& path, int fd);
  // The entry of an open channel ("Bad file name or number" otherwise).
  Channel& Opened(int channel);
  Channel& Reading(int channel);
  Channel& Writing(int channel);
  Channel& Records(int channel);
  // The on-disk path of the one file `name` names, or "" when none; sets
  // `path_missing` when the directory of the name does not exist.
  std::string FindOne(const DosName& name, bool* path_missing);
  // The on-disk path of the existing file `name`; fails with "File not
  // found" or "Path not found" when there is none.
  std::string FindExisting(const DosName& name);
  // Fails with "Path/File access error" when the file at `path` is read-only.
  void RefuseReadOnly(const std::string& path);
  // Every ordinary file matching `name`, in name order.
  std::vector<std::string> FindAll(const DosName& name, bool* path_missing);
  // Describes the file at `path`; false when there is none (a dangling link
  // included). Any other error fails the run.
  bool Describe(const std::string& path, FileInfo* info);
  // The index of the current directory, read anew after any change.
  const DirectoryIndex& CurrentDirectory();
  // Keeps the index in step with a file this run created (`present`) or
  // deleted; a change made outside (a command) is caught by the session's
  // count of changes instead.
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

  Session& session_;
  Os& os_;
  std::array<std::unique_ptr<Channel>, 256> channels_;
  std::optional<DirectoryIndex> cwd_index_;
  uint64_t cwd_stamp_ = 0;
};

}  // namespace zw

#endif  // ZW_COMMON_FILE_SERVICES_H_
