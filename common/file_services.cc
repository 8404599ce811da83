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

Files::~Files() { CloseAllQuietly(); }

DosName Files::NameToOpen(std::string_view text, int channel) {
  session_.Check();
  DosName name = ParseDosName(text);
  if (name.wildcard) Fail(kBadFileName);
  CheckFreeChannel(channel);
  return name;
}

void Files::CheckFreeChannel(int channel) {
  if (channel < 1 || channel > 255) Fail(kBadFileNameOrNumber);
  if (channels_[channel]) Fail(kFileAlreadyOpen);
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

int Files::CloseChannel(int channel) {
  std::unique_ptr<Channel> c = std::move(channels_[channel]);
  return c->Close();
}

Match* Files::TheFile(Resolution& r) {
  if (r.path_missing) {
    Fail(kPathNotFound, r.name.dir,
         InTerms("the {directory} does not exist", session_.words()));
  }
  for (Match& m : r.matches) {
    if (m.file.kind == FileKind::kDirectory) {
      Fail(kPathFileAccessError, m.entry,
           InTerms("a {directory} has the file's name", session_.words()));
    }
  }
  if (r.matches.empty()) return nullptr;
  // Which of two files the game or the operator meant cannot be known. An
  // own link that leads to the other one is the same file.
  Match& first = r.matches.front();
  for (const Match& m : r.matches) {
    if (m.file.path != first.file.path) {
      Fail(kPathFileAccessError, first.entry + " and " + m.entry,
           "both answer the name " + r.name.dir + r.name.name +
               "; remove the one that is not wanted");
    }
  }
  return &first;
}

Match& Files::TheExistingFile(Resolution& r) {
  Match* found = TheFile(r);
  if (found == nullptr) FailOn(r.name.dir + r.name.name, ENOENT);
  if (found->refusal < 0) FailRefused(*found);
  return *found;
}

void Files::FailRefused(const Match& m) {
  // A link on the way to an own link's target is named, beside the name.
  if (IsError(m.refusal, kErrForeignLink) && m.file.path != m.entry) {
    Fail(kPathFileAccessError, m.entry,
         "leads through " + ShownPath(m.file.path, os_) +
             ", a symbolic link of another user");
  }
  FailOn(m.entry, -m.refusal);
}

const Entry* Files::AccessToKeep(const Match& old) {
  // A file of the game directory's owner, replaced by a run as root, stays
  // that owner's; one that anyone else made does not become theirs.
  if (old.file.mine || old.file.owner == resolver_.GameDirectoryOwner()) {
    return &old.file;
  }
  return nullptr;
}

void Files::RefuseToChange(const Match& m) {
  if (m.refusal < 0) FailRefused(m);
  if (m.file.read_only) FailReadOnly(m.entry);
  // DOS never wrote over a hidden or system file.
  if (m.file.hidden) {
    Fail(kPathFileAccessError, m.entry, "the file has the hidden attribute");
  }
  if (m.file.system) {
    Fail(kPathFileAccessError, m.entry, "the file has the system attribute");
  }
  // A second name (a hard link) can be a file anywhere on the disk, such as
  // one of the operator's own: what is written here would change it too.
  if (m.file.kind == FileKind::kRegular && m.file.names > 1) {
    Fail(kPathFileAccessError, m.entry,
         "the file has other names (hard links); give it one name alone");
  }
}

void Files::RefuseReadOnlyDirectory(const DosName& name) {
  // Only the game directory's own names; a name with a directory of its own
  // is judged where it is opened.
  if (!name.dir.empty()) return;
  if (resolver_.GameDirectory().read_only) {
    throw Failure{kPathFileAccessError, ".", {}, 0, /*read_only=*/true};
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

namespace {

// What a DOS directory search finds.
bool IsSeen(const Match& m) {
  return m.file.kind != FileKind::kDirectory && !m.file.hidden &&
         !m.file.system;
}

}  // namespace

bool Files::Exists(std::string_view text) { return !Matching(text).empty(); }

bool Files::Holds(std::string_view text) {
  // What cannot be looked at may be there: a directory that could not be
  // read is not said to hold nothing.
  try {
    return resolver_.MayAnswer(ParseDosName(text));
  } catch (const Failure&) {
    return true;
  }
}

std::vector<std::string> Files::Matching(std::string_view text) {
  session_.Check();
  Resolution r = resolver_.Resolve(ParseDosName(text), Access::kLook);
  std::vector<std::string> found;
  for (Match& m : r.matches) {
    if (IsSeen(m)) found.push_back(std::move(m.entry));
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> Files::AllMatching(std::string_view text) {
  session_.Check();
  Resolution r = resolver_.Resolve(ParseDosName(text), Access::kLook);
  std::vector<std::string> found;
  for (Match& m : r.matches) found.push_back(std::move(m.entry));
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> Files::NamesAnswering(std::string_view text) {
  session_.Check();
  DosName name = ParseDosName(text);
  if (!name.dir.empty()) Fail(kBadFileName);
  return resolver_.Names(name);
}

void Files::OpenForReading(std::string_view text, int channel) {
  DosName name = NameToOpen(text, channel);
  Resolution r = resolver_.Resolve(name, Access::kRead);
  OpenToRead(r, channel);
}

bool Files::OpenForReadingIfExists(std::string_view text, int channel) {
  session_.Check();
  DosName name = ParseDosName(text);
  if (name.wildcard) {
    if (!Exists(text)) return false;
    Fail(kBadFileName);  // as the open of a pattern fails
  }
  if (!resolver_.MayAnswer(name)) return false;
  Resolution r = resolver_.Resolve(name, Access::kRead);
  if (std::none_of(r.matches.begin(), r.matches.end(), IsSeen)) return false;
  CheckFreeChannel(channel);
  OpenToRead(r, channel);
  return true;
}

void Files::OpenToRead(Resolution& r, int channel) {
  Match& found = TheExistingFile(r);
  if (IsOpen(found.entry, /*writing_only=*/true)) Fail(kFileAlreadyOpen);
  channels_[channel] = std::make_unique<Channel>(
      session_, Channel::Mode::kReading, found.entry, std::move(found.handle));
  channels_[channel]->SetSize(found.file.size);
}

void Files::OpenForWriting(std::string_view text, int channel) {
  DosName name = NameToOpen(text, channel);
  Resolution r = resolver_.Resolve(name, Access::kWrite, /*create=*/true);
  Match& found = *TheFile(r);
  if (IsOpen(found.entry, /*writing_only=*/false)) Fail(kFileAlreadyOpen);
  RefuseToChange(found);
  channels_[channel] = std::make_unique<Channel>(
      session_, Channel::Mode::kWriting, found.entry, std::move(found.handle));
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
    if (c.access_of) {
      // Complete: the access it keeps, made stable by the flush below.
      Resolution r =
          resolver_.Resolve(ParseDosName(*c.access_of), Access::kLook);
      Match* old = TheFile(r);
      SetFinalAccess(session_, c.file(), old != nullptr ? old->file.path : path,
                     old != nullptr ? AccessToKeep(*old) : nullptr);
      int rc = os_.Sync(c.file());
      if (rc < 0) FailOn(path, -rc);
      // Its name, made when it was opened, is on disk too.
      FlushDirectory();
    } else if (c.written()) {
      int rc = os_.Sync(c.file());
      if (rc < 0) FailOn(path, -rc);
    }
  } catch (const Failure&) {
    channels_[channel].reset();
    throw;
  }
  int rc = CloseChannel(channel);
  if (rc < 0) FailOn(path, -rc);
}

void Files::CloseAll() {
  for (int channel = 1; channel <= 255; ++channel) {
    if (channels_[channel]) Close(channel);
  }
}

void Files::Abandon(int channel) noexcept {
  if (channel < 1 || channel > 255 || !channels_[channel]) return;
  // A replacement that did not take place leaves nothing behind.
  if (channels_[channel]->replacement) {
    AbandonReplacement(*channels_[channel]);
  }
  channels_[channel].reset();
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

Files::Removal Files::ToDelete(Resolution& r, std::string_view last) {
  const DosName& name = r.name;
  Removal removal;
  std::vector<Match*>& files = removal.files;
  for (Match& m : r.matches) {
    if (m.file.kind != FileKind::kDirectory && !m.file.hidden &&
        !m.file.system) {
      files.push_back(&m);
    }
  }
  if (files.empty()) {
    if (r.path_missing) {
      Fail(kPathNotFound, name.dir,
           InTerms("the {directory} is missing", session_.words()));
    }
    FailOn(name.dir + name.name, ENOENT);
  }
  std::sort(files.begin(), files.end(),
            [](const Match* a, const Match* b) { return a->entry < b->entry; });
  removal.last = files.size();
  if (!last.empty()) {
    DosName pattern = ParseDosName(last);
    auto others =
        std::stable_partition(files.begin(), files.end(), [&](const Match* m) {
          return !NameMatches(pattern, m->entry.substr(name.dir.size()));
        });
    removal.last = static_cast<size_t>(others - files.begin());
  }
  // Every match is judged before the first is deleted, so that a refusal
  // leaves all of them in place.
  for (const Match* m : files) {
    if (IsOpen(m->entry, /*writing_only=*/false)) Fail(kFileAlreadyOpen);
    if (m->file.read_only) FailReadOnly(m->entry);
  }
  return removal;
}

void Files::Delete(std::string_view text, std::string_view last) {
  session_.Check();
  DosName name = ParseDosName(text);
  Resolution r = resolver_.Resolve(name, Access::kLook);
  Removal removal = ToDelete(r, last);
  RefuseReadOnlyDirectory(name);
  for (size_t i = 0; i < removal.files.size(); ++i) {
    const Match& m = *removal.files[i];
    // The matches of `last` go only once the others are gone for good.
    if (i == removal.last && !last.empty()) FlushDirectory();
    session_.Check();
    int rc = os_.Remove(kHere, m.entry);
    if (rc < 0) FailOn(m.entry, -rc);
    resolver_.Removed(m.entry);
  }
}

std::vector<Resolution> Files::ToDeleteFiles(
    const std::vector<std::string>& names) {
  std::vector<Resolution> found;
  for (const std::string& name : names) {
    session_.Check();
    RefuseReadOnlyDirectory(ParseDosName(name));
    Resolution& r = found.emplace_back(
        resolver_.Resolve(ParseDosName(name), Access::kLook));
    // Of the spellings of the name, the one planned.
    std::erase_if(r.matches, [&](const Match& m) { return m.entry != name; });
    ToDelete(r, {});
  }
  return found;
}

void Files::DeleteFiles(const std::vector<std::string>& names) {
  for (Resolution& r : ToDeleteFiles(names)) {
    const Match& m = r.matches.front();
    session_.Check();
    int rc = os_.Remove(kHere, m.entry);
    if (rc < 0) FailOn(m.entry, -rc);
    resolver_.Removed(m.entry);
  }
}

void Files::CheckDeleteFiles(const std::vector<std::string>& names) {
  for (Resolution& r : ToDeleteFiles(names)) {
    const Match& m = r.matches.front();
    int rc = os_.MayChange(kHere, m.entry, EntryChange::kDelete);
    if (rc < 0) FailOn(m.entry, -rc);
  }
}

void Files::Rename(std::string_view from_text, std::string_view to_text) {
  session_.Check();
  DosName from = ParseDosName(from_text);
  DosName to = ParseDosName(to_text);
  if (from.wildcard || to.wildcard || !from.dir.empty() || !to.dir.empty()) {
    Fail(kBadFileName);
  }
  Resolution source = resolver_.Resolve(from, Access::kLook);
  Match& found = TheExistingFile(source);
  if (IsOpen(found.entry, /*writing_only=*/false)) Fail(kFileAlreadyOpen);
  if (found.file.read_only) FailReadOnly(found.entry);
  Resolution target = resolver_.Resolve(to, Access::kLook);
  if (!target.matches.empty()) {
    FailOn(target.matches.front().entry, EEXIST);
  }
  RefuseReadOnlyDirectory(to);
  NewFileAt& at = target.create_at;
  session_.Check();
  int rc = os_.Rename(kHere, found.entry, at.dir, at.name, /*replace=*/false);
  // A file system that cannot rename without replacing: nothing answers
  // the new name, and the game directory is this run's.
  if (IsError(rc, ENOTSUP)) {
    rc = os_.Rename(kHere, found.entry, at.dir, at.name, /*replace=*/true);
  }
  if (rc < 0) FailOn(found.entry, -rc);
  resolver_.Removed(found.entry);
  resolver_.Created(at.path);
  FlushDirectory();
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
  RefuseReadOnlyDirectory(to);
  Resolution source = resolver_.Resolve(from, Access::kRead);
  Match& found = TheExistingFile(source);
  if (IsOpen(found.entry, /*writing_only=*/false)) Fail(kFileAlreadyOpen);
  Resolution replaced = resolver_.Resolve(to, Access::kLook);
  NewFileAt& target = replaced.create_at;
  Match* old = TheFile(replaced);
  if (old != nullptr) {
    if (IsOpen(old->entry, /*writing_only=*/false)) Fail(kFileAlreadyOpen);
    RefuseToChange(*old);
    target = NewFileAt{std::move(old->dir), old->file.name, old->file.path};
    // `from` keeps the access of the file it replaces, as a whole file does
    // (replacement.h), before its handle is closed.
    if (const Entry* keep = AccessToKeep(*old)) {
      SetFinalAccess(session_, found.handle, target.path, keep);
    }
  }
  int rc = found.handle.Close();
  if (rc < 0) FailOn(found.entry, -rc);
  session_.Check();
  rc = os_.Rename(found.dir, found.file.name, target.dir, target.name,
                  /*replace=*/true);
  if (rc < 0) FailOn(target.path, -rc);
  resolver_.Removed(found.entry);
  resolver_.Created(target.path);
}

void Files::OpenReplacement(std::string_view text, int channel,
                            bool private_file) {
  DosName name = NameToOpen(text, channel);
  if (!name.dir.empty()) Fail(kBadFileName);
  Resolution r = resolver_.Resolve(name, Access::kLook);
  Match* old = TheFile(r);
  if (old != nullptr) {
    if (IsOpen(old->entry, /*writing_only=*/false)) Fail(kFileAlreadyOpen);
    RefuseToChange(*old);
  }
  RefuseReadOnlyDirectory(name);
  if (old != nullptr) {
    const Entry* keep = AccessToKeep(*old);
    channels_[channel] =
        BeginReplacement(session_, std::move(old->dir), old->file.name,
                         old->file.path, keep, private_file,
                         /*replaces=*/true);
  } else {
    channels_[channel] =
        BeginReplacement(session_, std::move(r.create_at.dir), r.create_at.name,
                         r.create_at.path, nullptr, private_file,
                         /*replaces=*/false);
  }
}

void Files::OpenNewFile(std::string_view text, int channel,
                        std::string_view access_of) {
  DosName name = NameToOpen(text, channel);
  if (name.wildcard || !name.dir.empty()) Fail(kBadFileName);
  Resolution r = resolver_.Resolve(name, Access::kLook);
  if (Match* old = TheFile(r)) RefuseToChange(*old);
  RefuseReadOnlyDirectory(name);
  // Private from its first byte: made as a temporary file, then given its
  // name, which nothing may hold meanwhile.
  NewFileAt& at = r.create_at;
  std::string temp;
  Handle file;
  int rc = os_.CreateTemporary(at.dir, &temp, &file);
  if (rc < 0) FailToMakeIn(at.path, -rc);
  session_.Check();
  rc = os_.Rename(at.dir, temp, at.dir, at.name, /*replace=*/false);
  if (rc < 0) {
    file.Close();
    os_.Remove(at.dir, temp);
    FailOn(at.path, -rc);
  }
  resolver_.Created(at.path);
  made_.push_back(at.path);
  auto c = std::make_unique<Channel>(session_, Channel::Mode::kWriting, at.path,
                                     std::move(file));
  c->MarkNew();
  c->access_of = std::string(access_of);
  channels_[channel] = std::move(c);
}

void Files::CommitReplacement(int channel) {
  if (!Writing(channel).replacement) Fail(kBadFileMode);
  Commit(channel);
}

void Files::Commit(int channel) {
  // The channel ends here, whether the replacement takes place or not.
  std::unique_ptr<Channel> written = std::move(channels_[channel]);
  zw::CommitReplacement(*written);
  resolver_.Created(written->replacement->path);
  made_.push_back(written->replacement->path);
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
    Removal removal = ToDelete(r, last);
    RefuseReadOnlyDirectory(name);
    for (const Match* m : removal.files) {
      int rc = os_.MayChange(kHere, m->entry, EntryChange::kDelete);
      if (rc < 0) FailOn(m->entry, -rc);
    }
    return;
  }
  if (name.wildcard) Fail(kBadFileName);
  if (change == Change::kWriteInPlace) {
    // Opened for update as the run opens it, neither made nor cut: the
    // system judges the open itself.
    Resolution r = resolver_.Resolve(name, Access::kUpdate);
    Match& found = TheExistingFile(r);
    if (IsOpen(found.entry, /*writing_only=*/true)) Fail(kFileAlreadyOpen);
    RefuseToChange(found);
    return;
  }
  if (!name.dir.empty()) Fail(kBadFileName);
  Resolution r = resolver_.Resolve(name, Access::kLook);
  Match* old = TheFile(r);
  if (old != nullptr) {
    if (IsOpen(old->entry, /*writing_only=*/false)) Fail(kFileAlreadyOpen);
    RefuseToChange(*old);
  }
  RefuseReadOnlyDirectory(name);
  if (old == nullptr) {
    int rc =
        os_.MayChange(r.create_at.dir, r.create_at.name, EntryChange::kCreate);
    if (rc < 0) FailToMakeIn(r.create_at.path, -rc);
    return;
  }
  int rc = os_.MayChange(old->dir, old->file.name, EntryChange::kReplace);
  // A file of one's own keeps its group, which must be one's own too.
  const Entry* keep = AccessToKeep(*old);
  if (IsError(rc, EPERM) && keep != nullptr && keep->mine) {
    FailGroupNotKept(os_, old->file.path, *keep);
  }
  // The new file is made in the directory first, as the run makes it.
  if (rc < 0) FailToMakeIn(old->file.path, -rc);
}

std::vector<Failure> Files::RemoveStaleTemporaries() {
  std::vector<Failure> left;
  std::vector<std::string> others;
  for (const std::string& name : resolver_.Leftovers()) {
    Entry entry;
    Handle none;
    int rc = os_.OpenEntry(kHere, name, Access::kLook, false, &entry, &none);
    if (IsError(rc, ENOENT) || entry.kind == FileKind::kDirectory) continue;
    // The name is all a game user needs to make one; only the running
    // user's own are the programs'.
    if (rc == 0 && !entry.mine) {
      others.push_back(name);
      continue;
    }
    if (rc == 0) rc = os_.Remove(kHere, name);
    if (rc < 0 && !IsError(rc, ENOENT)) {
      left.push_back(Failure{FailureFromErrno(-rc), name, {}, -rc});
    }
  }
  // However many another user leaves, one line says so.
  if (others.size() == 1) {
    left.push_back(Failure{kPathFileAccessError, others[0],
                           "a file of another user with the name of a "
                           "temporary file; left as it is"});
  } else if (others.size() > 1) {
    std::string here = os_.WorkingDirectory();
    left.push_back(
        Failure{kPathFileAccessError, "",
                std::to_string(others.size()) +
                    " files of another user with the names of temporary files "
                    "(.zw-*.tmp) in " +
                    (here.empty() ? std::string("the game directory") : here) +
                    "; left as they are"});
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

namespace {

// Whether the lines of the file of `c` end with LF alone, as a text saved
// on Linux has them: its first block holds an LF and no CR. The readers
// then take the whole file for one field.
bool EndsLinesWithLfAlone(Os& os, const Channel& c) {
  char block[4096];
  long n = os.ReadAt(c.file(), 0, block, sizeof block);
  if (n <= 0) return false;
  std::string_view bytes(block, static_cast<size_t>(n));
  return bytes.find('\n') != std::string_view::npos &&
         bytes.find('\r') == std::string_view::npos;
}

}  // namespace

template <typename Read>
auto Files::Reads(Channel& c, Read read) {
  try {
    return read(c.Text());
  } catch (Failure& f) {
    if (f.file.empty()) {
      f.file = c.path();
      if (f.number == kInputPastEndOfFile) {
        f.reason = "the file ends before all the values the run reads";
        if (EndsLinesWithLfAlone(os_, c)) {
          f.reason +=
              "; its lines end with LF alone, and must end with CR LF: " +
              CommandWith(session_.words().crlf_lines, c.path(),
                          session_.words());
        }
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

std::string Files::ReadRest(int channel) {
  return Reads(Reading(channel), [](ByteSource& in) {
    std::string rest;
    for (int c = in.Peek(); c >= 0; c = in.Peek()) {
      rest += static_cast<char>(c);
      in.Advance();
    }
    return rest;
  });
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
  Match& found = TheExistingFile(r);
  if (IsOpen(found.entry, /*writing_only=*/true)) Fail(kFileAlreadyOpen);
  // A file that records are written to is refused at once when it may not
  // be written, before a record is read: a run must not act on records it
  // cannot write back.
  if (!look_only) RefuseToChange(found);
  channels_[channel] = std::make_unique<Channel>(
      session_, Channel::Mode::kRecords, found.entry, std::move(found.handle));
  channels_[channel]->SetRecords(record_length, look_only);
}

size_t Files::ReadRecord(int channel, long number, std::span<char> buffer) {
  return Records(channel).ReadRecord(number, buffer);
}

size_t Files::ReadRecords(int channel, long first, std::span<char> buffer) {
  return Records(channel).ReadRecords(first, buffer);
}

void Files::WriteRecord(int channel, long number,
                        std::span<const char> buffer) {
  Records(channel).WriteRecord(number, buffer);
}

}  // namespace zw
