#include "file_services.h"

#include <algorithm>
#include <cerrno>

#include "failure.h"
#include "own_links.h"
#include "replacement.h"
#include "text_fields.h"

namespace zw {

Files::Files(Session& session)
    : session_(session), os_(session.os()), resolver_(session.os()) {}

Files::~Files() {
  CloseAllQuietly();
  CloseKeepFolder();
}

void Files::CloseKeepFolder() {
  for (int* dir : {&slot_dir_, &night_dir_, &keep_dir_}) {
    if (*dir >= 0) os_.Close(*dir);
    *dir = -1;
  }
}

DosName Files::NameToOpen(std::string_view text, int channel) {
  session_.Check();
  DosName name = ParseDosName(text);
  if (name.wildcard) Fail(kBadFileName);
  if (channel < 1 || channel > 255) Fail(kBadFileNameOrNumber);
  if (channels_[channel]) Fail(kFileAlreadyOpen);
  return name;
}

Channel& Files::Opened(int channel) {
  session_.Check();
  if (channel < 1 || channel > 255 || !channels_[channel]) {
    Fail(kBadFileNameOrNumber);
  }
  return *channels_[channel];
}

Channel& Files::Reading(int channel) {
  Channel& c = Opened(channel);
  if (c.mode() == Channel::Mode::kWriting) {
    Fail(kInputPastEndOfFile, c.path(), "the file is open for writing");
  }
  if (c.mode() == Channel::Mode::kRecords) Fail(kBadFileMode);
  return c;
}

Channel& Files::Writing(int channel) {
  Channel& c = Opened(channel);
  if (c.mode() != Channel::Mode::kWriting) Fail(kBadFileMode);
  return c;
}

Channel& Files::Records(int channel) {
  Channel& c = Opened(channel);
  if (c.mode() != Channel::Mode::kRecords) Fail(kBadFileMode);
  return c;
}

int Files::Drop(int channel) {
  std::unique_ptr<Channel> c = std::move(channels_[channel]);
  return c->Release();
}

Spelling* Files::TheFile(Resolution& r) {
  if (r.path_missing) {
    Fail(kPathNotFound, r.name().dir, "the directory does not exist");
  }
  for (Spelling& s : r.spellings) {
    if (s.info.kind == FileKind::kDirectory) {
      Fail(kPathFileAccessError, s.path, "a directory has the file's name");
    }
  }
  if (r.spellings.empty()) return nullptr;
  // Which of two files the game or the operator meant cannot be known. An
  // own link that leads to the other one is the same file.
  Spelling& file = r.spellings.front();
  for (const Spelling& s : r.spellings) {
    if (s.info.path != file.info.path) {
      Fail(kPathFileAccessError, file.path + " and " + s.path,
           "both answer the name " + r.name().dir + r.name().name +
               "; remove the one that is not wanted");
    }
  }
  return &file;
}

Spelling& Files::TheExistingFile(Resolution& r) {
  Spelling* file = TheFile(r);
  if (file == nullptr) FailOn(r.name().dir + r.name().name, ENOENT);
  if (file->error < 0) FailRefused(*file);
  return *file;
}

void Files::FailRefused(const Spelling& s) {
  // A link on the way to an own link's target is named, beside the name.
  if (IsError(s.error, kErrForeignLink) && s.info.path != s.path) {
    Fail(kPathFileAccessError, s.path,
         "leads through " + s.info.path + ", a symbolic link of another user");
  }
  FailOn(s.path, -s.error);
}

const Entry* Files::AccessToKeep(const Spelling& old) {
  // A file of the game directory's owner, replaced by a run as root, stays
  // that owner's; one that anyone else made does not become theirs.
  if (old.info.mine || old.info.owner == resolver_.GameDirectoryOwner()) {
    return &old.info;
  }
  return nullptr;
}

void Files::RefuseToChange(const Spelling& s) {
  if (s.error < 0) FailRefused(s);
  if (s.info.read_only) FailReadOnly(s.path);
  // DOS never wrote over a hidden or system file.
  if (s.info.hidden) {
    Fail(kPathFileAccessError, s.path, "the file has the hidden attribute");
  }
  if (s.info.system) {
    Fail(kPathFileAccessError, s.path, "the file has the system attribute");
  }
  // A second name (a hard link) can be a file anywhere on the disk, such as
  // one of the operator's own: what is written here would change it too.
  if (s.info.kind == FileKind::kRegular && s.info.names > 1) {
    Fail(kPathFileAccessError, s.path,
         "the file has other names (hard links); give it one name alone");
  }
}

bool Files::IsOpen(const std::string& path, bool writing_only) const {
  for (const auto& c : channels_) {
    if (c && c->path() == path &&
        (!writing_only || c->mode() != Channel::Mode::kReading)) {
      return true;
    }
  }
  return false;
}

bool Files::Exists(std::string_view text) { return !Matching(text).empty(); }

std::vector<std::string> Files::Matching(std::string_view text) {
  session_.Check();
  Resolution r = resolver_.Resolve(ParseDosName(text), Access::kLook);
  std::vector<std::string> found;
  for (Spelling& s : r.spellings) {
    if (s.info.kind != FileKind::kDirectory && !s.info.hidden &&
        !s.info.system) {
      found.push_back(std::move(s.path));
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

void Files::OpenForReading(std::string_view text, int channel) {
  DosName name = NameToOpen(text, channel);
  Resolution r = resolver_.Resolve(name, Access::kRead);
  Spelling& file = TheExistingFile(r);
  if (IsOpen(file.path, /*writing_only=*/true)) Fail(kFileAlreadyOpen);
  channels_[channel] = std::make_unique<Channel>(
      session_, Channel::Mode::kReading, file.path, r.Take(file));
  channels_[channel]->SetSize(file.info.size);
}

void Files::OpenForWriting(std::string_view text, int channel) {
  DosName name = NameToOpen(text, channel);
  Resolution r = resolver_.Resolve(name, Access::kWrite, /*create=*/true);
  Spelling& file = *TheFile(r);
  if (IsOpen(file.path, /*writing_only=*/false)) Fail(kFileAlreadyOpen);
  RefuseToChange(file);
  channels_[channel] = std::make_unique<Channel>(
      session_, Channel::Mode::kWriting, file.path, r.Take(file));
}

void Files::Close(int channel) {
  session_.Check();
  if (channel < 1 || channel > 255 || !channels_[channel]) return;
  Channel& c = *channels_[channel];
  // A whole file is complete when it is closed.
  if (c.replacement) return Commit(channel);
  std::string path = c.path();
  try {
    if (c.mode() == Channel::Mode::kWriting) c.Flush();
    if (c.written()) {
      int rc = os_.Sync(c.handle());
      if (rc < 0) FailOn(path, -rc);
    }
  } catch (const Failure&) {
    Drop(channel);
    throw;
  }
  int rc = Drop(channel);
  if (rc < 0) FailOn(path, -rc);
}

void Files::CloseAll() {
  for (int channel = 1; channel <= 255; ++channel) Close(channel);
}

void Files::Abandon(int channel) noexcept {
  if (channel < 1 || channel > 255 || !channels_[channel]) return;
  // A replacement that did not take place leaves nothing behind.
  if (channels_[channel]->replacement) {
    AbandonReplacement(*channels_[channel]);
  }
  Drop(channel);
}

void Files::CloseAllQuietly() noexcept {
  for (int channel = 1; channel <= 255; ++channel) {
    if (!channels_[channel]) continue;
    Channel& c = *channels_[channel];
    if (!c.replacement && c.mode() == Channel::Mode::kWriting) {
      try {
        c.Flush();
      } catch (...) {
        // The run is ending already; nothing more can be reported.
      }
    }
    Abandon(channel);
  }
}

std::vector<Spelling*> Files::ToDelete(Resolution& r, std::string_view last) {
  const DosName& name = r.name();
  std::vector<Spelling*> matches;
  for (Spelling& s : r.spellings) {
    if (s.info.kind != FileKind::kDirectory && !s.info.hidden &&
        !s.info.system) {
      matches.push_back(&s);
    }
  }
  if (matches.empty()) {
    if (r.path_missing) {
      Fail(kPathNotFound, name.dir, "the directory is missing");
    }
    FailOn(name.dir + name.name, ENOENT);
  }
  std::sort(
      matches.begin(), matches.end(),
      [](const Spelling* a, const Spelling* b) { return a->path < b->path; });
  if (!last.empty()) {
    std::stable_partition(
        matches.begin(), matches.end(), [&](const Spelling* s) {
          return !NameMatches(last, s->path.substr(name.dir.size()));
        });
  }
  // Every match is judged before the first is deleted, so that a refusal
  // leaves all of them in place.
  for (const Spelling* s : matches) {
    if (IsOpen(s->path, /*writing_only=*/false)) Fail(kFileAlreadyOpen);
    if (s->info.read_only) FailReadOnly(s->path);
  }
  return matches;
}

template <typename Flush, typename Take>
void Files::TakeAway(std::string_view text, std::string_view last, Flush flush,
                     Take take) {
  session_.Check();
  Resolution r = resolver_.Resolve(ParseDosName(text), Access::kLook);
  size_t dir_length = r.name().dir.size();
  // The matches of `last` go only once the others are gone for good.
  bool flushed_before_last = last.empty();
  for (const Spelling* s : ToDelete(r, last)) {
    std::string name = s->path.substr(dir_length);
    if (!flushed_before_last && NameMatches(last, name)) {
      flush();
      flushed_before_last = true;
    }
    session_.Check();
    int rc = take(s->path, name);
    if (rc < 0) FailOn(s->path, -rc);
    resolver_.Removed(s->path);
  }
}

void Files::Delete(std::string_view text, std::string_view last) {
  TakeAway(
      text, last, [&] { FlushDirectory(); },
      [&](const std::string& path, const std::string&) {
        return os_.Remove(kHere, path);
      });
}

void Files::FlushDirectory() {
  int rc = os_.SyncDirectory(kHere);
  if (rc < 0) FailOn(".", -rc);
}

void Files::Replace(std::string_view from_text, std::string_view to_text) {
  session_.Check();
  DosName from = ParseDosName(from_text);
  DosName to = ParseDosName(to_text);
  if (from.wildcard || to.wildcard) Fail(kBadFileName);
  Resolution source = resolver_.Resolve(from, Access::kRead);
  Spelling& file = TheExistingFile(source);
  if (IsOpen(file.path, /*writing_only=*/false)) Fail(kFileAlreadyOpen);
  Resolution replaced = resolver_.Resolve(to, Access::kLook);
  Place target = replaced.made_at;
  Spelling* old = TheFile(replaced);
  if (old != nullptr) {
    if (IsOpen(old->path, /*writing_only=*/false)) Fail(kFileAlreadyOpen);
    RefuseToChange(*old);
    target = Place{old->dir, old->info.name, old->info.path};
  }
  // `from` keeps the access of the file it replaces, as a whole file does
  // (replacement.h). Its handle stays with `source` until it is closed here.
  if (old != nullptr) {
    if (const Entry* keep = AccessToKeep(*old)) {
      SetFinalAccess(session_, file.handle, target.shown, keep);
    }
  }
  int rc = os_.Close(source.Take(file));
  if (rc < 0) FailOn(file.path, -rc);
  session_.Check();
  rc = os_.Rename(file.dir, file.info.name, target.dir, target.name);
  if (rc < 0) FailOn(target.shown, -rc);
  resolver_.Removed(file.path);
  resolver_.Created(target.shown);
}

void Files::OpenReplacement(std::string_view text, int channel,
                            bool private_file) {
  DosName name = NameToOpen(text, channel);
  if (!name.dir.empty()) Fail(kBadFileName);
  Resolution r = resolver_.Resolve(name, Access::kLook);
  Spelling* old = TheFile(r);
  if (old != nullptr) {
    if (IsOpen(old->path, /*writing_only=*/false)) Fail(kFileAlreadyOpen);
    RefuseToChange(*old);
    const Entry* keep = AccessToKeep(*old);
    channels_[channel] =
        BeginReplacement(session_, r.TakeDir(*old), old->info.name,
                         old->info.path, keep, private_file);
  } else {
    channels_[channel] =
        BeginReplacement(session_, r.TakeDir(r.made_at), r.made_at.name,
                         r.made_at.shown, nullptr, private_file);
  }
}

void Files::CommitReplacement(int channel) {
  if (!Writing(channel).replacement) Fail(kBadFileMode);
  Commit(channel);
}

void Files::Commit(int channel) {
  // The channel ends here, whether the replacement takes place or not.
  std::unique_ptr<Channel> written = std::move(channels_[channel]);
  zw::CommitReplacement(*written);
  resolver_.Created(written->replacement->shown);
}

void Files::CopyFile(int from, int to) {
  Channel& in = Reading(from);
  Writing(to).CopyFrom(in);
}

void Files::CheckChange(std::string_view text, Change change,
                        std::string_view last) {
  session_.Check();
  DosName name = ParseDosName(text);
  if (change == Change::kDelete) {
    Resolution r = resolver_.Resolve(name, Access::kLook);
    for (const Spelling* s : ToDelete(r, last)) {
      int rc = os_.MayChange(kHere, s->path, EntryChange::kDelete);
      if (rc < 0) FailOn(s->path, -rc);
    }
    return;
  }
  if (name.wildcard) Fail(kBadFileName);
  if (change == Change::kWriteInPlace) {
    // Opened for update as the run opens it, neither made nor cut: the
    // system judges the open itself.
    Resolution r = resolver_.Resolve(name, Access::kUpdate);
    Spelling& file = TheExistingFile(r);
    if (IsOpen(file.path, /*writing_only=*/true)) Fail(kFileAlreadyOpen);
    RefuseToChange(file);
    return;
  }
  if (!name.dir.empty()) Fail(kBadFileName);
  Resolution r = resolver_.Resolve(name, Access::kLook);
  Spelling* old = TheFile(r);
  if (old == nullptr) {
    int rc = os_.MayChange(r.made_at.dir, r.made_at.name, EntryChange::kCreate);
    if (rc < 0) FailOn(r.made_at.shown, -rc);
    return;
  }
  if (IsOpen(old->path, /*writing_only=*/false)) Fail(kFileAlreadyOpen);
  RefuseToChange(*old);
  int rc = os_.MayChange(old->dir, old->info.name, EntryChange::kReplace);
  // A file of one's own keeps its group, which must be one's own too.
  const Entry* keep = AccessToKeep(*old);
  if (IsError(rc, EPERM) && keep != nullptr && keep->mine) {
    FailGroupNotKept(os_, old->info.path, *keep);
  }
  if (rc < 0) FailOn(old->info.path, -rc);
}

int Files::OpenPath(const std::string& path, Entry* entry) {
  FileInfo info;
  int handle = -1;
  int rc = OpenFolder(os_, path, &info, &handle);
  if (IsError(rc, kErrForeignLink)) {
    Fail(kPathFileAccessError, path,
         "leads through " + info.path + ", a symbolic link of another user");
  }
  if (IsError(rc, kErrNotAFile) || IsError(rc, EISDIR)) {
    Fail(kPathFileAccessError, path, "not a folder");
  }
  if (IsError(rc, ENOENT)) Fail(kPathFileAccessError, path, "no such folder");
  if (rc < 0) FailOn(path, -rc);
  if (entry != nullptr) *entry = info;
  return handle;
}

int Files::OpenSubfolder(int dir, const std::string& name,
                         const std::string& shown) {
  Entry entry;
  int handle = -1;
  int rc = os_.OpenEntry(dir, name, Access::kDirectory, false, &entry, &handle);
  if (rc < 0) FailOn(shown, -rc);
  if (entry.kind != FileKind::kDirectory) {
    if (handle >= 0) os_.Close(handle);
    Fail(kPathFileAccessError, shown, "not a folder");
  }
  return handle;
}

void Files::OpenKeepFolder(const std::string& path, const std::string& night) {
  session_.Check();
  try {
    KeepFolder(path, night);
  } catch (Failure& f) {
    // Whatever the cause, the folder cannot be used.
    f.number = kPathFileAccessError;
    throw;
  }
}

void Files::KeepFolder(const std::string& path, const std::string& night) {
  Entry there;
  keep_dir_ = OpenPath(path, &there);
  night_ = night;
  keep_path_ = path + (path.ends_with('/') ? "" : "/") + night + "/";
  // A move is a rename, which never leaves a file system.
  Entry here;
  int handle = -1;
  int rc = os_.OpenEntry(kHere, ".", Access::kDirectory, false, &here, &handle);
  if (rc < 0) FailOn(".", -rc);
  os_.Close(handle);
  if (there.volume != here.volume) {
    Fail(kPathFileAccessError, path,
         "on another file system than the game directory: removed players' "
         "files are moved there, so it must be on the same one");
  }
  Entry entry;
  rc = os_.OpenEntry(keep_dir_, night, Access::kLook, false, &entry, &handle);
  if (IsError(rc, ENOENT)) {
    rc = os_.MayChange(keep_dir_, night, EntryChange::kCreate);
    if (rc < 0) FailOn(path, -rc);
    return;
  }
  if (rc < 0) FailOn(keep_path_, -rc);
  night_dir_ = OpenSubfolder(keep_dir_, night, keep_path_);
}

std::string Files::MakeSlotFolder(const std::string& name) {
  session_.Check();
  if (night_dir_ < 0) {
    int rc = os_.MakeDirectory(keep_dir_, night_);
    if (rc < 0 && !IsError(rc, EEXIST)) FailOn(keep_path_, -rc);
    night_dir_ = OpenSubfolder(keep_dir_, night_, keep_path_);
    rc = os_.SyncDirectory(keep_dir_);
    if (rc < 0) FailOn(keep_path_, -rc);
  }
  if (slot_dir_ >= 0) os_.Close(slot_dir_);
  slot_dir_ = -1;
  // A slot removed twice in one night gets a folder of its own each time.
  std::string folder = name;
  int rc = os_.MakeDirectory(night_dir_, folder);
  for (int n = 2; IsError(rc, EEXIST) && n < 1000; ++n) {
    folder = name + "-" + std::to_string(n);
    rc = os_.MakeDirectory(night_dir_, folder);
  }
  if (rc < 0) FailOn(keep_path_ + folder, -rc);
  slot_name_ = folder;
  slot_dir_ = OpenSubfolder(night_dir_, folder, keep_path_ + folder);
  // The folder is on disk before a file is moved into it.
  rc = os_.SyncDirectory(night_dir_);
  if (rc < 0) FailOn(keep_path_, -rc);
  return folder;
}

void Files::WriteAside(const std::string& name, std::string_view bytes) {
  session_.Check();
  std::string shown = keep_path_ + slot_name_ + "/" + name;
  int dir = OpenSubfolder(night_dir_, slot_name_, keep_path_ + slot_name_);
  std::unique_ptr<Channel> c = BeginReplacement(
      session_, dir, name, shown, nullptr, /*private_file=*/false);
  try {
    c->Write(bytes);
  } catch (...) {
    AbandonReplacement(*c);
    throw;
  }
  zw::CommitReplacement(*c);
}

void Files::MoveAside(std::string_view text, std::string_view last) {
  auto flush_slot_folder = [&] {
    int rc = os_.SyncDirectory(slot_dir_);
    if (rc < 0) FailOn(keep_path_ + slot_name_, -rc);
  };
  TakeAway(
      text, last,
      [&] {
        flush_slot_folder();
        FlushDirectory();
      },
      [&](const std::string& path, const std::string& name) {
        return os_.Rename(kHere, path, slot_dir_, name);
      });
  flush_slot_folder();
}

std::vector<std::string> Files::KeptFiles(const std::string& path) {
  session_.Check();
  os_.Close(OpenPath(path));
  std::vector<std::string> names;
  int rc = os_.ListDirectory(
      path + "/", [&](std::string_view name) { names.emplace_back(name); });
  if (rc < 0) FailOn(path, -rc);
  std::sort(names.begin(), names.end());
  return names;
}

std::string Files::ReadKept(const std::string& path, const std::string& name,
                            size_t most) {
  session_.Check();
  int dir = OpenPath(path);
  Entry entry;
  int handle = -1;
  int rc = os_.OpenEntry(dir, name, Access::kRead, false, &entry, &handle);
  os_.Close(dir);
  std::string shown = path + "/" + name;
  if (rc == 0 && entry.kind != FileKind::kRegular) {
    if (handle >= 0) os_.Close(handle);
    Fail(kPathFileAccessError, shown, "not a file");
  }
  if (rc < 0) FailOn(shown, -rc);
  std::string bytes(most, '\0');
  size_t got = 0;
  for (long n; got < most &&
               (n = os_.Read(handle, bytes.data() + got, most - got)) != 0;) {
    if (n < 0) {
      os_.Close(handle);
      FailOn(shown, static_cast<int>(-n));
    }
    got += static_cast<size_t>(n);
  }
  os_.Close(handle);
  bytes.resize(got);
  return bytes;
}

void Files::MoveBack(const std::string& path, const std::string& name) {
  session_.Check();
  int dir = OpenPath(path);
  int rc = os_.Rename(dir, name, kHere, name);
  os_.Close(dir);
  if (rc < 0) FailOn(path + "/" + name, -rc);
  resolver_.Created(name);
}

void Files::DeleteKept(const std::string& path, const std::string& name) {
  session_.Check();
  int dir = OpenPath(path);
  int rc = os_.Remove(dir, name);
  os_.Close(dir);
  if (rc < 0) FailOn(path + "/" + name, -rc);
}

std::vector<Failure> Files::RemoveStaleTemporaries() {
  std::vector<Failure> left;
  for (const std::string& name : resolver_.Leftovers()) {
    Entry entry;
    int handle;
    int rc = os_.OpenEntry(kHere, name, Access::kLook, false, &entry, &handle);
    if (IsError(rc, ENOENT) || entry.kind == FileKind::kDirectory) continue;
    // The name is all a game user needs to make one; only the running
    // user's own are the programs'.
    if (rc == 0 && !entry.mine) {
      left.push_back(Failure{kPathFileAccessError, name,
                             "a file of another user with the name of a "
                             "temporary file; left as it is"});
      continue;
    }
    if (rc == 0) rc = os_.Remove(kHere, name);
    if (rc < 0 && !IsError(rc, ENOENT)) {
      left.push_back(Failure{FailureFromErrno(-rc), name, {}, -rc});
    }
  }
  return left;
}

const std::string& Files::PathOf(int channel) {
  // A question for a message, not a statement of the run: no check.
  if (channel < 1 || channel > 255 || !channels_[channel]) {
    Fail(kBadFileNameOrNumber);
  }
  return channels_[channel]->path();
}

template <typename Read>
auto Files::Reads(Channel& c, Read read) {
  try {
    return read(c.Text());
  } catch (Failure& f) {
    if (f.file.empty()) {
      f.file = c.path();
      if (f.number == kInputPastEndOfFile) {
        f.reason = "the file ends before all the values the run reads";
      } else if (f.number == kTypeMismatch) {
        f.reason = "a number has a type mark that does not fit it";
      }
    }
    throw;
  }
}

std::string Files::ReadTextField(int channel, size_t keep) {
  return Reads(Reading(channel),
               [&](ByteSource& in) { return zw::ReadTextField(in, keep); });
}

float Files::ReadNumberField(int channel, std::string* raw) {
  return Reads(Reading(channel),
               [&](ByteSource& in) { return zw::ReadNumberField(in, raw); });
}

std::string Files::ReadLine(int channel) {
  return Reads(Reading(channel),
               [](ByteSource& in) { return zw::ReadLine(in); });
}

LineEnds Files::ReadLineEnds(int channel, size_t head, size_t tail) {
  return Reads(Reading(channel), [&](ByteSource& in) {
    return zw::ReadLineEnds(in, head, tail);
  });
}

void Files::WriteText(int channel, std::string_view text) {
  Writing(channel).Write(text);
}

void Files::WriteTextLine(int channel, std::string_view text) {
  Channel& c = Writing(channel);
  c.Write(text);
  c.Write(kCrLf);
}

void Files::WriteTextLine(int channel,
                          std::span<const std::string_view> pieces) {
  Channel& c = Writing(channel);
  for (std::string_view piece : pieces) c.Write(piece);
  c.Write(kCrLf);
}

void Files::WriteNumberLine(int channel, float value) {
  Channel& c = Writing(channel);
  c.Write(NumberItem(value));
  c.Write(kCrLf);
}

void Files::OpenRecordFile(std::string_view text, int channel,
                           int record_length, bool look_only) {
  DosName name = NameToOpen(text, channel);
  if (record_length < 1 || record_length > 32767) Fail(kIllegalFunctionCall);
  Resolution r = resolver_.Resolve(
      name, look_only ? Access::kRead : Access::kUpdate, !look_only);
  Spelling& file = TheExistingFile(r);
  if (IsOpen(file.path, /*writing_only=*/true)) Fail(kFileAlreadyOpen);
  // A file that records are written to is refused at once when it may not
  // be written, before a record is read: a run must not act on records it
  // cannot write back.
  if (!look_only) RefuseToChange(file);
  channels_[channel] = std::make_unique<Channel>(
      session_, Channel::Mode::kRecords, file.path, r.Take(file));
  channels_[channel]->SetRecords(record_length, look_only);
}

size_t Files::ReadRecord(int channel, long number, std::span<char> buffer) {
  return Records(channel).ReadRecord(number, buffer);
}

void Files::WriteRecord(int channel, long number,
                        std::span<const char> buffer) {
  Records(channel).WriteRecord(number, buffer);
}

}  // namespace zw
