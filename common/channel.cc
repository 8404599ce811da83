#include "channel.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "failure.h"

namespace zw {

// Reading ahead is invisible to the run, so the read side uses a larger
// buffer than the 512 bytes that writing is bound to.
class Channel::Source : public ByteSource {
 public:
  explicit Source(Channel& c) : channel_(c) {}

 protected:
  bool Load(int64_t block) override {
    // A long stream of bytes the readers drop (NUL) must not hold a break.
    channel_.session_.CheckBreak();
    Os& os = channel_.os_;
    if (block >= 0) {  // read again from there
      int rc = os.Seek(channel_.file_, block);
      if (rc < 0) FailOn(channel_.path_, -rc);
      offset_ = block;
      at_end_ = false;
    }
    pos_ = end_;
    if (at_end_) return false;
    long got = os.Read(channel_.file_, buf_.data(), buf_.size());
    if (got < 0) FailOn(channel_.path_, static_cast<int>(-got));
    if (got == 0) return false;
    block_ = offset_;
    offset_ += got;
    base_ = pos_ = buf_.data();
    end_ = buf_.data() + got;
    // A block of NUL bytes, which the readers drop, may begin a hole of a
    // sparse file: the reading goes on at the next data, so a file of a
    // terabyte of hole costs what its data costs.
    if (std::all_of(pos_, end_, [](char c) { return c == '\0'; })) {
      int64_t start, end;
      int rc = os.DataAt(channel_.file_, offset_, &start, &end);
      if (rc < 0) FailOn(channel_.path_, -rc);
      if (rc == 1) {
        at_end_ = true;
      } else {
        offset_ = start;
      }
    }
    return true;
  }

 private:
  Channel& channel_;
  int64_t offset_ = 0;  // of the file, after the bytes in the buffer
  bool at_end_ = false;
  std::array<char, 65536> buf_;
};

Channel::Channel(Session& session, Mode mode, std::string path, Handle file)
    : session_(session),
      os_(session.os()),
      mode_(mode),
      path_(std::move(path)),
      file_(std::move(file)) {
  if (mode == Mode::kReading) source_ = std::make_unique<Source>(*this);
}

Channel::~Channel() = default;

void Channel::FailWriting(int err) const {
  if (!replacement) FailOn(path_, err);
  std::string name = replacement->path.substr(replacement->path.rfind('/') + 1);
  // A full disk is the operator's to mend: what is kept is said.
  int number = FailureFromErrno(err);
  bool say_kept = replacement->replaces && number == kDiskFull;
  throw Failure{.number = number,
                .file = replacement->path,
                .reason = {},
                .error = err,
                .read_only = false,
                .note = say_kept ? "the old " + name + " is kept" : ""};
}

ByteSource& Channel::Text() { return *source_; }

void Channel::WriteOut(std::string_view bytes, size_t* written) {
  if (!cut_) {
    int rc = os_.SetSize(file_, 0);
    if (rc < 0) FailWriting(-rc);
    cut_ = true;
  }
  while (!bytes.empty()) {
    long put = os_.Write(file_, bytes.data(), bytes.size());
    if (put < 0) FailWriting(static_cast<int>(-put));
    if (put == 0) FailWriting(ENOSPC);
    bytes.remove_prefix(static_cast<size_t>(put));
    *written += static_cast<size_t>(put);
    written_ = true;
  }
}

void Channel::Flush() {
  size_t written = 0;
  try {
    WriteOut(out_, &written);
  } catch (...) {
    out_.erase(0, written);  // what is left goes out at the close
    throw;
  }
  out_.clear();
}

void Channel::Write(std::string_view bytes) {
  if (out_.size() + bytes.size() < kBufferSize) {
    out_.append(bytes);
    return;
  }
  // Fill the buffer and write it out; whole buffers of a long text go out
  // directly, in the same order and sizes the buffer would give them.
  size_t fill = kBufferSize - out_.size();
  out_.append(bytes.substr(0, fill));
  bytes.remove_prefix(fill);
  try {
    Flush();
  } catch (...) {
    out_.append(bytes);
    throw;
  }
  size_t whole = bytes.size() / kBufferSize * kBufferSize;
  size_t written = 0;
  try {
    WriteOut(bytes.substr(0, whole), &written);
  } catch (...) {
    out_.assign(bytes.substr(written));
    throw;
  }
  out_.assign(bytes.substr(whole));
}

void Channel::CopyFrom(Channel& from) {
  Flush();
  if (!cut_) {
    int rc = os_.SetSize(file_, 0);
    if (rc < 0) FailWriting(-rc);
    cut_ = true;
  }
  // The data of a sparse file is copied, not its holes: a copy of a roster
  // of fifty gigabytes of hole takes what its records take.
  constexpr size_t kBlock = 65536;
  auto block = std::make_unique_for_overwrite<char[]>(kBlock);
  int64_t copied = 0;
  for (;;) {
    session_.CheckBreak();
    int64_t start, end;
    int rc = os_.DataAt(from.file_, copied, &start, &end);
    if (rc < 0) FailOn(from.path_, -rc);
    if (rc == 1) break;
    if (start > copied) {
      rc = os_.Seek(file_, start);
      if (rc < 0) FailWriting(-rc);
    }
    copied = start;
    long got = 0;
    while (copied < end) {
      session_.CheckBreak();
      size_t want = static_cast<size_t>(
          std::min<int64_t>(end - copied, static_cast<int64_t>(kBlock)));
      got = os_.Read(from.file_, block.get(), want);
      if (got < 0) FailOn(from.path_, static_cast<int>(-got));
      if (got == 0) break;
      size_t written = 0;
      WriteOut(std::string_view(block.get(), static_cast<size_t>(got)),
               &written);
      copied += got;
    }
    if (got == 0) break;  // the end of the file
  }
  // A hole at the end: the copy is as long as the file.
  if (copied < from.size_) {
    int rc = os_.SetSize(file_, from.size_);
    if (rc < 0) FailWriting(-rc);
  }
  // The readers of `from` start again from the start of the file.
  from.source_ = std::make_unique<Source>(from);
  int rc = os_.Seek(from.file_, 0);
  if (rc < 0) FailOn(from.path_, -rc);
}

void Channel::SetRecords(int length, bool read_only) {
  record_length_ = length;
  read_only_ = read_only;
}

int64_t Channel::RecordOffset(long number, size_t buffer) const {
  if (number < 1) Fail(kBadRecordNumber);
  if (buffer > static_cast<size_t>(record_length_)) Fail(kBadRecordLength);
  int64_t offset = static_cast<int64_t>(number - 1) * record_length_;
  if (offset > INT32_MAX) Fail(kBadRecordNumber);
  return offset;
}

size_t Channel::ReadRecords(long first, std::span<char> buffer) {
  size_t length = static_cast<size_t>(record_length_);
  if (buffer.size() % length != 0) Fail(kBadRecordLength);
  RecordOffset(first + static_cast<long>(buffer.size() / length) - 1, length);
  return ReadRecord(first, buffer, /*checked=*/true);
}

size_t Channel::ReadRecord(long number, std::span<char> buffer, bool checked) {
  int64_t offset = checked ? static_cast<int64_t>(number - 1) * record_length_
                           : RecordOffset(number, buffer.size());
  session_.CheckBreak();
  size_t got = 0;
  while (got < buffer.size()) {
    long n = os_.ReadAt(file_, offset + static_cast<int64_t>(got),
                        buffer.data() + got, buffer.size() - got);
    if (n < 0) FailOn(path_, static_cast<int>(-n));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.end(),
            '\0');
  return got;
}

void Channel::WriteRecord(long number, std::span<const char> buffer) {
  int64_t offset = RecordOffset(number, buffer.size());
  if (read_only_) FailReadOnly(path_);
  size_t put = 0;
  while (put < buffer.size()) {
    long n = os_.WriteAt(file_, offset + static_cast<int64_t>(put),
                         buffer.data() + put, buffer.size() - put);
    if (n <= 0) {
      int err = n == 0 ? ENOSPC : static_cast<int>(-n);
      if (FailureFromErrno(err) == kDiskFull) Close();
      FailOn(path_, err);
    }
    put += static_cast<size_t>(n);
    written_ = true;
  }
}

}  // namespace zw
