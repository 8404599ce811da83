#include "record_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "failure.h"
#include "file_channel.h"
#include "file_services.h"

namespace zw {

void PutField(std::string_view text, std::span<char> field) {
  size_t n = std::min(text.size(), field.size());
  std::copy_n(text.begin(), n, field.begin());
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(n), field.end(), ' ');
}

std::string TakeField(std::span<const char> field) {
  return std::string(field.begin(), field.end());
}

namespace {

// Where record `number` starts; fails for numbers below 1, for a buffer
// longer than the record and for offsets beyond 32 bits.
int64_t RecordOffset(long number, size_t buffer, int record_length) {
  if (number < 1) Fail(kBadRecordNumber);
  if (buffer > static_cast<size_t>(record_length)) Fail(kBadRecordLength);
  int64_t offset = static_cast<int64_t>(number - 1) * record_length;
  if (offset > INT32_MAX) Fail(kBadRecordNumber);
  return offset;
}

}  // namespace

void Files::OpenRecordFile(std::string_view text, int channel,
                           int record_length, bool look_only) {
  DosName name = NameToOpen(text, channel);
  if (record_length < 1 || record_length > 32767) Fail(kIllegalFunctionCall);
  Entry file = look_only ? FindExisting(name) : FindFile(name);
  bool read_only = look_only;
  if (!file.path.empty()) {
    if (IsOpen(file.path, /*writing_only=*/true)) Fail(kFileAlreadyOpen);
    read_only = read_only || file.info.read_only;
  } else {
    file.path = name.dir + name.name;
  }
  int fd = OpenRetrying(file.path,
                        read_only ? OpenMode::kRead : OpenMode::kReadWrite);
  Indexed(file.path, true);
  Channel& c = Take(channel, Channel::Kind::kRecords, file.path, fd);
  c.record_length = record_length;
  c.read_only = read_only;
}

size_t Files::ReadRecord(int channel, long number, std::span<char> buffer) {
  Channel& c = Records(channel);
  int rc = os_.Seek(c.fd, RecordOffset(number, buffer.size(), c.record_length));
  if (rc < 0) FailOn(c.path, -rc);
  session_.CheckBreak();
  size_t got = 0;
  while (got < buffer.size()) {
    long n = os_.Read(c.fd, buffer.data() + got, buffer.size() - got);
    if (n == -EINTR) {
      session_.Check();
      continue;
    }
    if (n < 0) FailOn(c.path, static_cast<int>(-n));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.end(),
            '\0');
  return got;
}

void Files::WriteRecord(int channel, long number,
                        std::span<const char> buffer) {
  Channel& c = Records(channel);
  int64_t offset = RecordOffset(number, buffer.size(), c.record_length);
  if (c.read_only) FailReadOnly(c.path);
  int rc = os_.Seek(c.fd, offset);
  if (rc < 0) FailOn(c.path, -rc);
  size_t put = 0;
  while (put < buffer.size()) {
    long n = os_.Write(c.fd, buffer.data() + put, buffer.size() - put);
    if (n == -EINTR) {
      session_.Check();
      continue;
    }
    if (n <= 0) {
      int err = n == 0 ? ENOSPC : static_cast<int>(-n);
      std::string path = c.path;
      if (FailureFromErrno(err) == kDiskFull) Release(c);
      FailOn(path, err);
    }
    put += static_cast<size_t>(n);
  }
}

}  // namespace zw
