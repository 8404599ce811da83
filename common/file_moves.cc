// The file services that move a file that was judged, never a name: the
// kept players' files of --keep-removed and --restore. A game user may
// change anything in the game directory at any moment; what this run makes
// lies in folders that no one else may change, and every step taken in the
// game directory acts on the handle of the file that was judged, or is
// checked in such a folder before it is final.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "failure.h"
#include "file_services.h"
#include "run_names.h"

namespace zw {
namespace {

// What makes NameIn copy instead of giving a second name.
bool NoSecondName(int rc) {
  // Errors on which NameIn falls back to copying; any other error from LinkOpened ends the run.
  return IsError(rc, EXDEV) || IsError(rc, ENOTSUP) || IsError(rc, EPERM) ||
         IsError(rc, ENOENT);
}

}  // namespace

// With stable ids, identity is volume, id and birth time; without them, size and modified time
// stand in. The kind must match in both cases.
bool SameFile(const Entry& a, const Entry& b, bool stable_ids) {
  if (a.kind != b.kind) return false;
  if (stable_ids) {
    return a.volume == b.volume && a.id == b.id && a.born == b.born;
  }
  return a.size == b.size && a.modified == b.modified;
}

std::string Files::AsideName(const std::string& name) { return GoneName(name); }

// Opens the entry itself for moving and compares what it got with the entry that was judged, so
// every later step acts on this handle, not on the name.
MovingFile Files::OpenToMove(const Folder& folder, const std::string& name,
                             const Entry& judged) {
  session_.Check();
  MovingFile file;
  file.name = name;
  file.path = PathIn(folder, name);
  file.stable_ids = folder.entry.stable_ids;
  int rc = os_.OpenEntry(folder.handle, name, Access::kMove, false, &file.entry,
                         &file.handle);
  if (IsError(rc, ENOENT)) {
    Fail(kPathFileAccessError, file.path,
         "gone since the run looked at it; another user changed the folder "
         "meanwhile");
  }
  if (rc < 0) FailOn(file.path, -rc);
  // An invalid handle with no error is refused like a changed file; the file is not touched.
  if (!file.handle.valid() ||
      !SameFile(file.entry, judged, folder.entry.stable_ids)) {
    Fail(kPathFileAccessError, file.path,
         "not the file that was there when the run looked at it; another "
         "user changed it meanwhile, and it is left as it is");
  }
  return file;
}

// Copies `source` into a new temporary file in `to` and returns its name; `target` serves only to
// name the failure. On any throw the temporary is removed.
std::string Files::CopyToTemporary(Handle& source, const Entry& entry,
                                   const std::string& path, const Folder& to,
                                   const std::string& target,
                                   const CopyAccess& access) {
  std::string temp;
  Handle copy;
  int rc = os_.CreateTemporary(to.handle, &temp, &copy);
  if (rc < 0) FailOn(target, -rc);
  try {
    // The source handle is lent to the reading channel and taken back by ReleaseFile whether
    // CopyFrom succeeds or throws, so the caller still holds it afterwards.
    Channel in(session_, Channel::Mode::kReading, path, std::move(source));
    in.SetSize(entry.size);
    Channel out(session_, Channel::Mode::kWriting, target, std::move(copy));
    out.MarkNew();
    try {
      out.CopyFrom(in);
    } catch (...) {
      source = in.ReleaseFile();
      throw;
    }
    source = in.ReleaseFile();
    // The copy is flushed, given its access, synced and closed here, so the caller only has to
    // give a finished file its name.
    out.Flush();
    rc = os_.SetCopyAccess(out.file(), access);
    if (rc < 0) FailOn(target, -rc);
    rc = os_.Sync(out.file());
    if (rc < 0) FailOn(target, -rc);
    rc = out.Close();
    if (rc < 0) FailOn(target, -rc);
  } catch (...) {
    os_.Remove(to.handle, temp);
    throw;
  }
  return temp;
}

// Returns false when the opened file got a second name in `to`, true when a copy was made instead.
// An existing entry under `name` is never replaced.
bool Files::NameIn(MovingFile& file, const Folder& to, const std::string& name,
                   bool copy, const CopyAccess& access) {
  session_.Check();
  std::string target = PathIn(to, name);
  int rc = copy ? -ENOTSUP : os_.LinkOpened(file.handle, to.handle, name);
  if (IsError(rc, EEXIST)) {
    Fail(kFileAlreadyExists, target,
         "something is there already; nothing was put in its place");
  }
  if (rc == 0) {
    Made(to, name);
    return false;
  }
  if (!NoSecondName(rc)) FailOn(target, -rc);
  std::string temp =
      CopyToTemporary(file.handle, file.entry, file.path, to, target, access);
  session_.Check();
  // Renaming without replace keeps an entry that appeared under `name` during the copy; the
  // temporary is removed then.
  rc = os_.Rename(to.handle, temp, to.handle, name, /*replace=*/false);
  if (rc < 0) {
    os_.Remove(to.handle, temp);
    if (IsError(rc, EEXIST)) {
      Fail(kFileAlreadyExists, target,
           "something is there already; nothing was put in its place");
    }
    FailOn(target, -rc);
  }
  Made(to, name);
  return true;
}

// Removes the entry through its handle; ENOTSUP returns false before anything is removed or
// closed, leaving another way to the caller.
bool Files::RemoveOpened(MovingFile& file, const Folder& from) {
  session_.Check();
  int rc = os_.RemoveOpened(file.handle);
  if (IsError(rc, ENOTSUP)) return false;
  if (rc < 0) FailOn(file.path, -rc);
  // The name goes with the last handle of the file.
  rc = file.handle.Close();
  // Gone is recorded only after the handle closed without error.
  if (rc < 0) FailOn(file.path, -rc);
  Gone(from, file.name);
  return true;
}

// Moves the name into the aside folder, checks there that it is the judged entry, and removes it
// only then. An empty result means it was removed, already gone, or put back; otherwise the result
// is the aside path where it still lies.
std::string Files::TakeAwayThrough(const Folder& from, const std::string& name,
                                   const Entry& judged, bool stable_ids,
                                   const Folder& aside) {
  session_.Check();
  std::string set_aside = AsideName(name);
  int rc = os_.Rename(from.handle, name, aside.handle, set_aside,
                      /*replace=*/false);
  if (IsError(rc, ENOENT)) return {};  // gone already
  if (rc < 0) FailOn(PathIn(from, name), -rc);
  Gone(from, name);
  std::optional<Entry> there = LookIn(aside, set_aside);
  if (there && SameFile(*there, judged, stable_ids)) {
    RemoveIn(aside, set_aside);
    return {};
  }
  // Another user gave the name to another entry meanwhile: it goes back.
  rc = os_.Rename(aside.handle, set_aside, from.handle, name,
                  /*replace=*/false);
  // A failed rename back leaves the entry in the aside folder under its set-aside name, and the
  // caller gets that path.
  if (rc == 0) {
    Made(from, name);
    return {};
  }
  return PathIn(aside, set_aside);
}

// Links by name, then checks the new link in `to` against the judged entry; a mismatch removes the
// new link again and fails on the original name.
void Files::LinkIn(const Folder& from, const std::string& name,
                   const Folder& to, const std::string& to_name,
                   const Entry& judged) {
  session_.Check();
  std::string target = PathIn(to, to_name);
  int rc = os_.Link(from.handle, name, to.handle, to_name);
  if (IsError(rc, EEXIST)) {
    Fail(kFileAlreadyExists, target,
         "something is there already; nothing was put in its place");
  }
  if (rc < 0) FailOn(target, -rc);
  Made(to, to_name);
  std::optional<Entry> there = LookIn(to, to_name);
  if (!there || !SameFile(*there, judged, to.entry.stable_ids)) {
    RemoveIn(to, to_name);
    Fail(kPathFileAccessError, PathIn(from, name),
         "not the link that was there when the run looked at it; another "
         "user changed it meanwhile, and it is left as it is");
  }
}

// A plain rename without replace and without an identity check; EEXIST leaves the existing entry
// in place.
void Files::MoveName(const Folder& from_folder, const std::string& from,
                     const Folder& to_folder, const std::string& to) {
  session_.Check();
  int rc = os_.Rename(from_folder.handle, from, to_folder.handle, to,
                      /*replace=*/false);
  if (IsError(rc, EEXIST)) {
    Fail(kFileAlreadyExists, PathIn(to_folder, to),
         "something is there already; nothing was put in its place");
  }
  if (rc < 0) FailOn(PathIn(to_folder, to), -rc);
  Gone(from_folder, from);
  Made(to_folder, to);
}

// Removes only the folder that was judged (compared with stable ids); anything else under `name`,
// or nothing, leaves the call without effect.
void Files::RemoveFolderIn(const Folder& in, const std::string& name,
                           const Folder& folder) {
  std::optional<Entry> there = LookIn(in, name);
  if (!there || !SameFile(*there, folder.entry, true)) return;
  RemoveIn(in, name);
}

std::string Files::RandomName() {
  session_.Check();
  std::string name;
  int rc = os_.RandomName(&name);
  // A failure here is reported against the game directory, ".".
  if (rc < 0) FailOn(".", -rc);
  return name;
}

// Replaces a file by a copy of itself in the same folder, keeping its modified time; the rename
// replaces the original, and then the folder is flushed.
void Files::ReplaceByCopy(const Folder& folder, const std::string& name) {
  session_.Check();
  std::string path = PathIn(folder, name);
  Entry entry;
  Handle source;
  int rc =
      os_.OpenEntry(folder.handle, name, Access::kRead, false, &entry, &source);
  if (rc < 0) FailOn(path, -rc);
  if (!source.valid()) Fail(kPathFileAccessError, path, "not a regular file");
  CopyAccess access;
  access.modified = entry.modified;
  std::string temp = CopyToTemporary(source, entry, path, folder, path, access);
  // The source is closed before its name is replaced by the copy.
  source.Close();
  session_.Check();
  rc = os_.Rename(folder.handle, temp, folder.handle, name, /*replace=*/true);
  if (rc < 0) {
    os_.Remove(folder.handle, temp);
    FailOn(path, -rc);
  }
  FlushFolder(folder);
}

// False when either file is missing or not a regular file, or when sizes differ; otherwise
// compares both at the same offsets in blocks of 65536 bytes, so two files of 100000 bytes take
// one block of 65536 and one of 34464.
bool Files::SameBytes(const Folder& in_a, const std::string& a,
                      const Folder& in_b, const std::string& b) {
  session_.Check();
  Handle files[2];
  Entry entries[2];
  const Folder* folders[2] = {&in_a, &in_b};
  const std::string* names[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    int rc = os_.OpenEntry(folders[i]->handle, *names[i], Access::kRead, false,
                           &entries[i], &files[i]);
    if (IsError(rc, ENOENT)) return false;
    if (rc < 0) FailOn(PathIn(*folders[i], *names[i]), -rc);
    if (!files[i].valid()) return false;
  }
  if (entries[0].size != entries[1].size) return false;
  constexpr size_t kBlock = 65536;
  std::string block[2] = {std::string(kBlock, '\0'), std::string(kBlock, '\0')};
  for (int64_t at = 0; at < entries[0].size;) {
    session_.CheckBreak();
    long got[2];
    for (int i = 0; i < 2; ++i) {
      got[i] = os_.ReadAt(files[i], at, block[i].data(), kBlock);
      if (got[i] < 0) {
        FailOn(PathIn(*folders[i], *names[i]), static_cast<int>(-got[i]));
      }
    }
    // Reads of different lengths mean different files; both reads ending at zero before the size
    // was reached count as equal.
    if (got[0] != got[1] || got[0] == 0) return got[0] == got[1];
    if (std::memcmp(block[0].data(), block[1].data(),
                    static_cast<size_t>(got[0])) != 0) {
      return false;
    }
    at += got[0];
  }
  return true;
}

}  // namespace zw
