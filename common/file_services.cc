#include "file_services.h"

#include <algorithm>
#include <cerrno>

#include "failure.h"
#include "file_channel.h"
#include "text_fields.h"

namespace zw {

Files::Files(Session& session) : session_(session), os_(session.os()) {}

Files::~Files() { CloseAllQuietly(); }

DosName Files::NameToOpen(std::string_view text, int channel) {
  session_.Check();
  DosName name = ParseDosName(text);
  if (name.wildcard) Fail(kBadFileName);
  if (channel < 1 || channel > 255) Fail(kBadFileNameOrNumber);
  if (channels_[channel]) Fail(kFileAlreadyOpen);
  return name;
}

Files::Channel& Files::Take(int channel, Channel::Kind kind,
                            const std::string& path, int fd) {
  channels_[channel] = std::make_unique<Channel>();
  Channel& c = *channels_[channel];
  c.kind = kind;
  c.path = path;
  c.fd = fd;
  return c;
}

Files::Channel& Files::Opened(int channel) {
  session_.Check();
  if (channel < 1 || channel > 255 || !channels_[channel]) {
    Fail(kBadFileNameOrNumber);
  }
  return *channels_[channel];
}

Files::Channel& Files::Reading(int channel) {
  Channel& c = Opened(channel);
  if (c.kind == Channel::Kind::kWriting) Fail(kInputPastEndOfFile);
  if (c.kind == Channel::Kind::kRecords) Fail(kBadFileMode);
  return c;
}

Files::Channel& Files::Writing(int channel) {
  Channel& c = Opened(channel);
  if (c.kind != Channel::Kind::kWriting) Fail(kBadFileMode);
  return c;
}

Files::Channel& Files::Records(int channel) {
  Channel& c = Opened(channel);
  if (c.kind != Channel::Kind::kRecords) Fail(kBadFileMode);
  return c;
}

bool Files::Describe(const std::string& path, FileInfo* info) {
  int rc = os_.Stat(path, info);
  if (rc == -ENOENT || rc == -ENOTDIR || rc == -ELOOP) return false;
  if (rc < 0) Fail(FailureFromErrno(-rc));
  return true;
}

std::string Files::FindOne(const DosName& name, bool* path_missing) {
  *path_missing = false;
  FileInfo info;
  std::string exact = name.dir + name.name;
  if (IsValidShortName(name.name) && Describe(exact, &info) &&
      !info.is_directory) {
    return exact;
  }
  std::vector<std::string> all = FindAll(name, path_missing);
  return all.empty() ? std::string() : all.front();
}

std::vector<std::string> Files::FindAll(const DosName& name,
                                        bool* path_missing) {
  *path_missing = false;
  std::vector<std::string> matches;
  if (name.dir.empty()) {
    matches = CurrentDirectory().Matches(name.name);
  } else {
    std::vector<std::string> entries;
    int rc = os_.ListDirectory(name.dir, &entries);
    if (rc == -ENOENT || rc == -ENOTDIR) {
      *path_missing = true;
      return {};
    }
    if (rc < 0) Fail(FailureFromErrno(-rc));
    matches = DirectoryIndex(std::move(entries)).Matches(name.name);
  }
  std::vector<std::string> found;
  for (const std::string& entry : matches) {
    FileInfo info;
    std::string path = name.dir + entry;
    if (Describe(path, &info) && !info.is_directory) found.push_back(path);
  }
  return found;
}

void Files::Indexed(const std::string& path, bool present) {
  if (!cwd_index_ || path.find('/') != std::string::npos) return;
  if (present) {
    cwd_index_->Add(path);
  } else {
    cwd_index_->Remove(path);
  }
}

const DirectoryIndex& Files::CurrentDirectory() {
  if (!cwd_index_ || cwd_stamp_ != session_.directory_changes()) {
    std::vector<std::string> entries;
    int rc = os_.ListDirectory("", &entries);
    if (rc < 0) Fail(FailureFromErrno(-rc));
    cwd_index_.emplace(entries);
    cwd_stamp_ = session_.directory_changes();
  }
  return *cwd_index_;
}

std::string Files::FindExisting(const DosName& name) {
  bool path_missing;
  std::string path = FindOne(name, &path_missing);
  if (path.empty()) Fail(path_missing ? kPathNotFound : kFileNotFound);
  return path;
}

void Files::RefuseReadOnly(const std::string& path) {
  FileInfo info;
  if (Describe(path, &info) && info.read_only) Fail(kPathFileAccessError);
}

bool Files::IsOpen(const std::string& path, bool writing_only) const {
  for (const auto& c : channels_) {
    if (c && c->path == path &&
        (!writing_only || c->kind != Channel::Kind::kReading)) {
      return true;
    }
  }
  return false;
}

int Files::OpenRetrying(const std::string& path, OpenMode mode) {
  for (;;) {
    int fd = os_.Open(path, mode);
    if (fd == -EINTR) {
      session_.Check();
      continue;
    }
    if (fd < 0) Fail(FailureFromErrno(-fd));
    return fd;
  }
}

bool Files::Exists(std::string_view text) {
  session_.Check();
  DosName name = ParseDosName(text);
  bool path_missing;
  if (!name.wildcard) return !FindOne(name, &path_missing).empty();
  return !FindAll(name, &path_missing).empty();
}

void Files::OpenForReading(std::string_view text, int channel) {
  DosName name = NameToOpen(text, channel);
  std::string path = FindExisting(name);
  if (IsOpen(path, /*writing_only=*/true)) Fail(kFileAlreadyOpen);
  int fd = OpenRetrying(path, OpenMode::kRead);
  Channel& c = Take(channel, Channel::Kind::kReading, path, fd);
  c.source = std::make_unique<ChannelSource>(session_, fd);
}

void Files::OpenForWriting(std::string_view text, int channel) {
  DosName name = NameToOpen(text, channel);
  bool path_missing;
  std::string path = FindOne(name, &path_missing);
  if (path_missing) Fail(kPathNotFound);
  bool regular = true;
  if (!path.empty()) {
    if (IsOpen(path, /*writing_only=*/false)) Fail(kFileAlreadyOpen);
    FileInfo info;
    if (Describe(path, &info)) {
      if (info.read_only) Fail(kPathFileAccessError);
      regular = info.regular;
    }
  } else {
    path = name.dir + name.name;
  }
  int fd = OpenRetrying(path, OpenMode::kWrite);
  Indexed(path, true);
  Take(channel, Channel::Kind::kWriting, path, fd).regular = regular;
}

void Files::WriteOut(Channel& c, std::string_view bytes, size_t* written) {
  if (!c.cut) {
    if (c.regular) {
      int rc = os_.TruncateToZero(c.fd);
      if (rc < 0) Fail(FailureFromErrno(-rc));
    }
    c.cut = true;
  }
  while (!bytes.empty()) {
    long put = os_.Write(c.fd, bytes.data(), bytes.size());
    if (put == -EINTR) {
      session_.Check();
      continue;
    }
    if (put < 0) Fail(FailureFromErrno(static_cast<int>(-put)));
    if (put == 0) Fail(kDiskFull);
    bytes.remove_prefix(static_cast<size_t>(put));
    *written += static_cast<size_t>(put);
  }
}

void Files::Flush(Channel& c) {
  size_t written = 0;
  try {
    WriteOut(c, c.out, &written);
  } catch (...) {
    c.out.erase(0, written);  // what is left goes out at the close
    throw;
  }
  c.out.clear();
}

void Files::Append(Channel& c, std::string_view bytes) {
  if (c.out.size() + bytes.size() < kBufferSize) {
    c.out.append(bytes);
    return;
  }
  // Fill the buffer and write it out; whole buffers of a long text go out
  // directly, in the same order and sizes the buffer would give them.
  size_t fill = kBufferSize - c.out.size();
  c.out.append(bytes.substr(0, fill));
  bytes.remove_prefix(fill);
  try {
    Flush(c);
  } catch (...) {
    c.out.append(bytes);
    throw;
  }
  size_t whole = bytes.size() / kBufferSize * kBufferSize;
  size_t written = 0;
  try {
    WriteOut(c, bytes.substr(0, whole), &written);
  } catch (...) {
    c.out.assign(bytes.substr(written));
    throw;
  }
  c.out.assign(bytes.substr(whole));
}

void Files::Release(Channel& c) {
  int channel = 0;
  while (channels_[channel].get() != &c) ++channel;
  int fd = c.fd;
  channels_[channel].reset();
  if (fd >= 0) {
    int rc = os_.Close(fd);
    if (rc < 0 && rc != -EINTR) Fail(FailureFromErrno(-rc));
  }
}

void Files::Close(int channel) {
  session_.Check();
  if (channel < 1 || channel > 255 || !channels_[channel]) return;
  Channel& c = *channels_[channel];
  if (c.kind == Channel::Kind::kWriting) {
    try {
      Flush(c);
    } catch (const Failure&) {
      int fd = c.fd;
      channels_[channel].reset();
      os_.Close(fd);
      throw;
    }
  }
  Release(c);
}

void Files::CloseAll() {
  for (int channel = 1; channel <= 255; ++channel) Close(channel);
}

void Files::CloseAllQuietly() noexcept {
  for (int channel = 1; channel <= 255; ++channel) {
    if (!channels_[channel]) continue;
    Channel& c = *channels_[channel];
    if (c.kind == Channel::Kind::kWriting) {
      try {
        Flush(c);
      } catch (...) {
        // The run is ending already; nothing more can be reported.
      }
    }
    os_.Close(c.fd);
    channels_[channel].reset();
  }
}

void Files::Delete(std::string_view text, std::string_view last) {
  session_.Check();
  DosName name = ParseDosName(text);
  bool path_missing;
  std::vector<std::string> matches;
  if (name.wildcard) {
    matches = FindAll(name, &path_missing);
  } else if (std::string one = FindOne(name, &path_missing); !one.empty()) {
    matches.push_back(one);
  }
  if (matches.empty()) Fail(path_missing ? kPathNotFound : kFileNotFound);
  if (!last.empty()) {
    std::stable_partition(
        matches.begin(), matches.end(), [&](const std::string& path) {
          return !NameMatches(last, path.substr(name.dir.size()));
        });
  }
  for (const std::string& path : matches) {
    session_.Check();
    if (IsOpen(path, /*writing_only=*/false)) Fail(kFileAlreadyOpen);
    RefuseReadOnly(path);
    int rc = os_.Remove(path);
    if (rc < 0) Fail(FailureFromErrno(-rc));
    Indexed(path, false);
  }
}

void Files::Rename(std::string_view from_text, std::string_view to_text) {
  session_.Check();
  DosName from = ParseDosName(from_text);
  DosName to = ParseDosName(to_text);
  if (from.wildcard || to.wildcard) Fail(kBadFileName);
  std::string from_path = FindExisting(from);
  bool path_missing;
  if (!FindOne(to, &path_missing).empty()) Fail(kFileAlreadyExists);
  if (path_missing) Fail(kPathNotFound);
  int rc = os_.Rename(from_path, to.dir + to.name);
  if (rc == 0) {
    Indexed(from_path, false);
    Indexed(to.dir + to.name, true);
  }
  if (rc == -EXDEV) Fail(kRenameAcrossDisks);
  if (rc == -EEXIST) Fail(kFileAlreadyExists);
  if (rc == -ENOENT) Fail(kFileNotFound);
  if (rc < 0) Fail(kIllegalFunctionCall);
}

void Files::Replace(std::string_view from_text, std::string_view to_text) {
  session_.Check();
  DosName from = ParseDosName(from_text);
  DosName to = ParseDosName(to_text);
  if (from.wildcard || to.wildcard) Fail(kBadFileName);
  std::string from_path = FindExisting(from);
  bool path_missing;
  std::string to_path = FindOne(to, &path_missing);
  if (path_missing) Fail(kPathNotFound);
  if (IsOpen(from_path, false)) Fail(kFileAlreadyOpen);
  if (!to_path.empty()) {
    if (IsOpen(to_path, false)) Fail(kFileAlreadyOpen);
    RefuseReadOnly(to_path);
  } else {
    to_path = to.dir + to.name;
  }
  int fd = OpenRetrying(from_path, OpenMode::kRead);
  int rc = os_.Sync(fd);
  int close_rc = os_.Close(fd);
  if (rc < 0) Fail(FailureFromErrno(-rc));
  if (close_rc < 0 && close_rc != -EINTR) Fail(FailureFromErrno(-close_rc));
  session_.Check();
  rc = os_.Rename(from_path, to_path);
  if (rc < 0) Fail(rc == -EXDEV ? kRenameAcrossDisks : FailureFromErrno(-rc));
  Indexed(from_path, false);
  Indexed(to_path, true);
  rc = os_.SyncDirectory(to.dir);
  if (rc < 0) Fail(FailureFromErrno(-rc));
}

std::string Files::DiskPath(std::string_view text) {
  session_.Check();
  DosName name = ParseDosName(text);
  bool path_missing;
  std::string path = FindOne(name, &path_missing);
  return path.empty() ? name.dir + name.name : path;
}

std::string Files::ReadTextField(int channel) {
  return zw::ReadTextField(*Reading(channel).source);
}

float Files::ReadNumberField(int channel) {
  return zw::ReadNumberField(*Reading(channel).source);
}

std::string Files::ReadLine(int channel) {
  return zw::ReadLine(*Reading(channel).source);
}

void Files::WriteText(int channel, std::string_view text) {
  Append(Writing(channel), text);
}

void Files::WriteTextLine(int channel, std::string_view text) {
  Channel& c = Writing(channel);
  Append(c, text);
  Append(c, kCrLf);
}

void Files::WriteNumberLine(int channel, float value) {
  Channel& c = Writing(channel);
  Append(c, NumberItem(value));
  Append(c, kCrLf);
}

}  // namespace zw
