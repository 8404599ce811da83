// One open file of a run: what a channel number of the file services stands
// for (file_services.h).
//
// Text written to a channel goes through a buffer of 512 bytes, as DOS wrote
// it: an existing file opened for writing keeps its bytes until the buffer is
// first written out or the channel is closed, and is cut to zero length then.
// Text is read through a larger read-ahead buffer that the run never sees.
// Records are read and written straight to the file, by record number.
//
// Every method either succeeds or throws Failure, naming the channel's file;
// each looks for a break at every block it reads or copies.
#ifndef ZW_COMMON_CHANNEL_H_
#define ZW_COMMON_CHANNEL_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "os.h"
#include "session.h"
#include "text_fields.h"

namespace zw {

inline constexpr size_t kBufferSize = 512;

class Channel {
 public:
  enum class Mode { kReading, kWriting, kRecords };

  // A channel on the open `file`, whose name on disk is `path`.
  Channel(Session& session, Mode mode, std::string path, Handle file);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  Session& session() const { return session_; }
  Mode mode() const { return mode_; }
  const std::string& path() const { return path_; }
  const Handle& file() const { return file_; }

  // Writing. Appends `bytes` through the buffer; "Disk full" when a write
  // out is not complete (what was not written stays in the buffer).
  void Write(std::string_view bytes);
  // Writes out the buffer.
  void Flush();
  // The file was made empty by this run: there is nothing to cut.
  void MarkNew() { cut_ = true; }
  // Writes out the buffer, then copies the whole file open for reading on
  // `from`, from its start and byte for byte; `from` reads from its start
  // again afterwards.
  void CopyFrom(Channel& from);

  // Reading: the bytes of the file, for the field and line readers.
  ByteSource& Text();
  // The length of the file when it was opened.
  void SetSize(int64_t size) { size_ = size; }

  // Records of `length` bytes (1..32767); a read-only file refuses writes.
  void SetRecords(int length, bool read_only);
  // Fills `buffer` from record `number`; bytes past the end read as 0x00.
  // Returns how many bytes came from the file.
  size_t ReadRecord(long number, std::span<char> buffer, bool checked = false);
  // Fills `buffer`, whole records, from record `first` on; bytes past the
  // end read as 0x00. Returns how many bytes came from the file.
  size_t ReadRecords(long first, std::span<char> buffer);
  // Writes `buffer` as record `number`, lengthening the file as needed;
  // after "Disk full" the channel is released.
  void WriteRecord(long number, std::span<const char> buffer);

  // The whole-file path (replacement.h): where this channel's temporary file
  // is and the name it will take, whether it stays private, and the file it
  // replaces, whose access it keeps. None for any other channel.
  struct Replacement {
    Handle dir;        // of both names
    std::string temp;  // the temporary file's name in `dir`
    std::string name;  // the name it takes in `dir`
    std::string path;  // that name's path, for messages
    bool private_file = false;
    std::optional<Entry> replaced;
    // A file of the name is there, which stays until the rename.
    bool replaces = false;
  };
  std::optional<Replacement> replacement;
  // A new file made private (Files::OpenNewFile): the name of the file
  // whose access it takes at its close.
  std::optional<std::string> access_of;

  // Closes the file; the error value its closing reported, or 0. The
  // buffer is not written out.
  int Close() { return file_.Close(); }
  // Hands the file's handle back, open, to whoever lent it.
  Handle ReleaseFile() { return std::move(file_); }
  // Bytes went to the file through this channel.
  bool written() const { return written_; }

  // Fails with the error `err` of writing the file: a whole file is named
  // by the name it takes, with what is kept of the old one.
  [[noreturn]] void FailWriting(int err) const;

 private:
  class Source;
  // Writes `bytes` to the file (cutting it first), counting in `written`
  // what went out before a failure.
  void WriteOut(std::string_view bytes, size_t* written);
  // Where record `number` starts.
  int64_t RecordOffset(long number, size_t buffer) const;

  Session& session_;
  Os& os_;
  Mode mode_;
  std::string path_;
  Handle file_;
  std::unique_ptr<Source> source_;  // reading
  std::string out_;                 // writing: bytes not yet written
  bool cut_ = false;                // writing: file cut to zero yet
  int64_t size_ = 0;                // reading
  int record_length_ = 0;           // records
  bool read_only_ = false;          // records
  bool written_ = false;
};

}  // namespace zw

#endif  // ZW_COMMON_CHANNEL_H_
