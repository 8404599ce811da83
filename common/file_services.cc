#include "file_services.h"

#include <algorithm>
#include <cerrno>

#include "failure.h"
#include "file_channel.h"
#include "text_fields.h"

namespace zw {
namespace {

constexpr std::string_view kTemporaryPrefix = ".zw-";
constexpr std::string_view kTemporarySuffix = ".tmp";

bool IsTemporaryName(std::string_view name) {
  return name.size() > kTemporaryPrefix.size() + kTemporarySuffix.size() &&
         name.starts_with(kTemporaryPrefix) && name.ends_with(kTemporarySuffix);
}

}  // namespace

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
  if (c.kind == Channel::Kind::kWriting) {
    Fail(kInputPastEndOfFile, c.path, "the file is open for writing");
  }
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

std::vector<Files::Entry> Files::Lookup(const DosName& name,
                                        bool* path_missing) {
  *path_missing = false;
  std::vector<std::string> names;
  if (name.dir.empty()) {
    names = CurrentDirectory().Matches(name.name);
  } else {
    std::vector<std::string> listed;
    int rc = os_.ListDirectory(name.dir, &listed);
    if (rc == -ENOENT || rc == -ENOTDIR) {
      *path_missing = true;
      return {};
    }
    if (rc < 0) FailOn(name.dir, -rc);
    names = DirectoryIndex(listed).Matches(name.name);
  }
  // The program's own spelling comes first. When the index knows no file of
  // the name at all, that spelling is looked at all the same (a file the game
  // made during the run); when it knows one, a look at another spelling would
  // find that same file again where names are case-insensitive.
  if (!name.wildcard && IsValidShortName(name.name)) {
    auto own = std::find(names.begin(), names.end(), name.name);
    if (own != names.end()) {
      std::rotate(names.begin(), own, own + 1);
    } else if (names.empty()) {
      names.push_back(name.name);
    }
  }
  std::vector<Entry> found;
  for (const std::string& n : names) {
    Entry e{name.dir + n, {}};
    int rc = os_.Inspect(e.path, &e.info);
    if (rc == -ENOENT || rc == -ENOTDIR || rc == -ELOOP) continue;
    if (rc < 0) FailOn(e.path, -rc);
    found.push_back(std::move(e));
  }
  return found;
}

Files::Entry Files::FindFile(const DosName& name) {
  bool path_missing;
  std::vector<Entry> entries = Lookup(name, &path_missing);
  if (path_missing) {
    Fail(kPathNotFound, name.dir, "the directory does not exist");
  }
  Entry file;
  for (const Entry& e : entries) {
    if (e.info.kind == FileKind::kDirectory) {
      Fail(kPathFileAccessError, e.path, "a directory has the file's name");
    }
    if (file.path.empty()) file = e;
  }
  return file;
}

Files::Entry Files::FindExisting(const DosName& name) {
  Entry file = FindFile(name);
  if (file.path.empty()) FailOn(name.dir + name.name, ENOENT);
  return file;
}

void Files::RefuseToChange(const Entry& entry) {
  switch (entry.info.kind) {
    case FileKind::kForeignLink:
      FailOn(entry.path, kErrForeignLink);
    case FileKind::kOther:
      FailOn(entry.path, kErrNotAFile);
    case FileKind::kDirectory:
      FailOn(entry.path, EISDIR);
    case FileKind::kRegular:
      break;
  }
  if (entry.info.read_only) FailReadOnly(entry.path);
}

void Files::FailReadOnly(const std::string& path) {
  Fail(kPathFileAccessError, path, "the file is read-only");
}

std::string Files::PathToChange(const DosName& name) {
  Entry file = FindFile(name);
  if (file.path.empty()) return name.dir + name.name;
  if (IsOpen(file.path, /*writing_only=*/false)) Fail(kFileAlreadyOpen);
  RefuseToChange(file);
  return file.path;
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
  if (!cwd_index_) {
    std::vector<std::string> entries;
    int rc = os_.ListDirectory("", &entries);
    if (rc < 0) FailOn(".", -rc);
    cwd_index_.emplace(entries);
  }
  return *cwd_index_;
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
    if (fd < 0) FailOn(path, -fd);
    return fd;
  }
}

bool Files::Exists(std::string_view text) { return !Matching(text).empty(); }

std::vector<std::string> Files::Matching(std::string_view text) {
  session_.Check();
  DosName name = ParseDosName(text);
  bool path_missing;
  std::vector<std::string> found;
  for (Entry& e : Lookup(name, &path_missing)) {
    if (e.info.kind != FileKind::kDirectory) found.push_back(std::move(e.path));
  }
  std::sort(found.begin(), found.end());
  return found;
}

void Files::OpenForReading(std::string_view text, int channel) {
  DosName name = NameToOpen(text, channel);
  std::string path = FindExisting(name).path;
  if (IsOpen(path, /*writing_only=*/true)) Fail(kFileAlreadyOpen);
  int fd = OpenRetrying(path, OpenMode::kRead);
  Channel& c = Take(channel, Channel::Kind::kReading, path, fd);
  c.source = std::make_unique<ChannelSource>(session_, fd);
}

void Files::OpenForWriting(std::string_view text, int channel) {
  DosName name = NameToOpen(text, channel);
  std::string path = PathToChange(name);
  int fd = OpenRetrying(path, OpenMode::kWrite);
  Indexed(path, true);
  Take(channel, Channel::Kind::kWriting, path, fd);
}

void Files::WriteOut(Channel& c, std::string_view bytes, size_t* written) {
  if (!c.cut) {
    int rc = os_.TruncateToZero(c.fd);
    if (rc < 0) FailOn(c.path, -rc);
    c.cut = true;
  }
  while (!bytes.empty()) {
    long put = os_.Write(c.fd, bytes.data(), bytes.size());
    if (put == -EINTR) {
      session_.Check();
      continue;
    }
    if (put < 0) FailOn(c.path, static_cast<int>(-put));
    if (put == 0) FailOn(c.path, ENOSPC);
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
  std::string path = c.path;
  channels_[channel].reset();
  if (fd >= 0) {
    int rc = os_.Close(fd);
    if (rc < 0 && rc != -EINTR) FailOn(path, -rc);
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

void Files::Abandon(int channel) noexcept {
  if (channel < 1 || channel > 255 || !channels_[channel]) return;
  Channel& c = *channels_[channel];
  os_.Close(c.fd);
  // A replacement that did not take place leaves nothing behind.
  if (!c.replaces.empty()) os_.Remove(c.path);
  channels_[channel].reset();
}

void Files::CloseAllQuietly() noexcept {
  for (int channel = 1; channel <= 255; ++channel) {
    if (!channels_[channel]) continue;
    Channel& c = *channels_[channel];
    if (!c.replaces.empty()) {
      Abandon(channel);
      continue;
    }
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
  std::vector<Entry> matches;
  for (Entry& e : Lookup(name, &path_missing)) {
    if (e.info.kind != FileKind::kDirectory) matches.push_back(std::move(e));
  }
  if (matches.empty()) {
    if (path_missing) Fail(kPathNotFound, name.dir, "the directory is missing");
    FailOn(name.dir + name.name, ENOENT);
  }
  std::sort(matches.begin(), matches.end(),
            [](const Entry& a, const Entry& b) { return a.path < b.path; });
  if (!last.empty()) {
    std::stable_partition(matches.begin(), matches.end(), [&](const Entry& e) {
      return !NameMatches(last, e.path.substr(name.dir.size()));
    });
  }
  // Every match is judged before the first is deleted, so that a refusal
  // leaves all of them in place.
  for (const Entry& e : matches) {
    if (IsOpen(e.path, /*writing_only=*/false)) Fail(kFileAlreadyOpen);
    if (e.info.read_only) FailReadOnly(e.path);
  }
  for (const Entry& e : matches) {
    session_.Check();
    int rc = os_.Remove(e.path);
    if (rc < 0) FailOn(e.path, -rc);
    Indexed(e.path, false);
  }
}

void Files::Rename(std::string_view from_text, std::string_view to_text) {
  session_.Check();
  DosName from = ParseDosName(from_text);
  DosName to = ParseDosName(to_text);
  if (from.wildcard || to.wildcard) Fail(kBadFileName);
  std::string from_path = FindExisting(from).path;
  std::string to_path = FindFile(to).path;
  if (!to_path.empty()) FailOn(to_path, EEXIST);
  to_path = to.dir + to.name;
  int rc = os_.Rename(from_path, to_path);
  if (rc == 0) {
    Indexed(from_path, false);
    Indexed(to_path, true);
    return;
  }
  if (rc == -EXDEV || rc == -EEXIST || rc == -ENOENT) FailOn(from_path, -rc);
  Fail(kIllegalFunctionCall, from_path, ErrorText(-rc));
}

void Files::Replace(std::string_view from_text, std::string_view to_text) {
  session_.Check();
  DosName from = ParseDosName(from_text);
  DosName to = ParseDosName(to_text);
  if (from.wildcard || to.wildcard) Fail(kBadFileName);
  std::string from_path = FindExisting(from).path;
  if (IsOpen(from_path, false)) Fail(kFileAlreadyOpen);
  std::string to_path = PathToChange(to);
  int fd = OpenRetrying(from_path, OpenMode::kRead);
  int rc = os_.Sync(fd);
  int close_rc = os_.Close(fd);
  if (rc < 0) FailOn(from_path, -rc);
  if (close_rc < 0 && close_rc != -EINTR) FailOn(from_path, -close_rc);
  session_.Check();
  rc = os_.Rename(from_path, to_path);
  if (rc < 0) FailOn(to_path, -rc);
  Indexed(from_path, false);
  Indexed(to_path, true);
  rc = os_.SyncDirectory(to.dir);
  if (rc < 0) FailOn(to.dir.empty() ? "." : to.dir, -rc);
}

void Files::OpenReplacement(std::string_view text, int channel,
                            bool private_file) {
  DosName name = NameToOpen(text, channel);
  if (!name.dir.empty()) Fail(kBadFileName);
  std::string target = PathToChange(name);
  std::string path;
  int fd;
  while ((fd = os_.CreateTemporary(private_file, &path)) == -EINTR) {
    session_.Check();
  }
  if (fd < 0) FailOn(target, -fd);
  Channel& c = Take(channel, Channel::Kind::kWriting, path, fd);
  c.cut = true;  // new and empty
  c.replaces = target;
}

void Files::CommitReplacement(int channel) {
  Channel& c = Writing(channel);
  if (c.replaces.empty()) Fail(kBadFileMode);
  std::string path = c.path;
  std::string target = c.replaces;
  try {
    Flush(c);
    int rc = os_.Sync(c.fd);
    if (rc < 0) FailOn(target, -rc);
    int fd = c.fd;
    channels_[channel].reset();
    rc = os_.Close(fd);
    if (rc < 0 && rc != -EINTR) FailOn(target, -rc);
    session_.Check();
    rc = os_.Rename(path, target);
    if (rc < 0) FailOn(target, -rc);
  } catch (...) {
    // Still open when flushing failed; the temporary file goes either way.
    if (channels_[channel]) {
      Abandon(channel);
    } else {
      os_.Remove(path);
    }
    throw;
  }
  Indexed(target, true);
  int rc = os_.SyncDirectory("");
  if (rc < 0) FailOn(".", -rc);
}

void Files::CopyFile(int from, int to) {
  Channel& in = Reading(from);
  Channel& out = Writing(to);
  Flush(out);
  int rc = os_.Seek(in.fd, 0);
  if (rc < 0) FailOn(in.path, -rc);
  std::string block(65536, '\0');
  for (;;) {
    session_.CheckBreak();
    long got = os_.Read(in.fd, block.data(), block.size());
    if (got == -EINTR) continue;
    if (got < 0) FailOn(in.path, static_cast<int>(-got));
    if (got == 0) break;
    size_t written = 0;
    WriteOut(out, std::string_view(block).substr(0, static_cast<size_t>(got)),
             &written);
  }
  // The readers of `from` start again from the start of the file.
  in.source = std::make_unique<ChannelSource>(session_, in.fd);
  rc = os_.Seek(in.fd, 0);
  if (rc < 0) FailOn(in.path, -rc);
}

void Files::RemoveStaleTemporaries() {
  std::vector<std::string> names;
  int rc = os_.ListDirectory("", &names);
  if (rc < 0) FailOn(".", -rc);
  for (const std::string& n : names) {
    if (!IsTemporaryName(n)) continue;
    FileInfo info;
    if (os_.Inspect(n, &info) == 0 && info.kind == FileKind::kDirectory) {
      continue;
    }
    rc = os_.Remove(n);
    if (rc < 0 && rc != -ENOENT) FailOn(n, -rc);
  }
}

const std::string& Files::PathOf(int channel) { return Opened(channel).path; }

template <typename Read>
auto Files::Reads(Channel& c, Read read) {
  try {
    return read(*c.source);
  } catch (Failure& f) {
    if (f.file.empty()) {
      f.file = c.path;
      if (f.number == kInputPastEndOfFile) {
        f.reason = "the file ends before all the values the run reads";
      } else if (f.number == kTypeMismatch) {
        f.reason = "a number has a type mark that does not fit it";
      }
    }
    throw;
  }
}

std::string Files::ReadTextField(int channel) {
  return Reads(Reading(channel),
               [](ByteSource& in) { return zw::ReadTextField(in); });
}

float Files::ReadNumberField(int channel, std::string* raw) {
  return Reads(Reading(channel),
               [&](ByteSource& in) { return zw::ReadNumberField(in, raw); });
}

std::string Files::ReadLine(int channel) {
  return Reads(Reading(channel),
               [](ByteSource& in) { return zw::ReadLine(in); });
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
