// The folder services of Files: folders an operator names and the files in
// them.
#include <algorithm>
#include <cerrno>

#include "failure.h"
#include "file_services.h"
#include "own_links.h"
#include "replacement.h"
#include "run_names.h"

namespace zw {
namespace {}  // namespace

// Gives the name alone for a folder on the current directory and path plus "/" plus name
// otherwise, so messages name the file as the operator reached it; for example, folder "saves"
// with "a.sav" gives "saves/a.sav".
std::string Files::PathIn(const Folder& folder, const std::string& name) {
  return folder.handle.IsCurrentDirectory() ? name : folder.path + "/" + name;
}

// Only names made in the current directory are reported to resolver_; a name made in any other
// folder is not told to it.
void Files::Made(const Folder& folder, const std::string& name) {
  if (folder.handle.IsCurrentDirectory()) resolver_.Created(name);
}

void Files::Gone(const Folder& folder, const std::string& name) {
  if (folder.handle.IsCurrentDirectory()) resolver_.Removed(name);
}

// The handle returned stays Handle::Here(). Opening "." only fills the entry (volume, mount) that
// TransferBetween compares, and the handle it gives in `none` is closed on return.
Folder Files::GameFolder() {
  session_.Check();
  Folder here{Handle::Here(), ".", {}};
  Handle none;
  int rc =
      os_.OpenEntry(kHere, ".", Access::kDirectory, false, &here.entry, &none);
  if (rc < 0) FailOn(".", -rc);
  return here;
}

// The checks run in order, so a foreign link is reported before the kind of entry; any other error
// kind goes to FailOn.
Folder Files::OpenFolder(const std::string& path) {
  session_.Check();
  FileInfo info;
  Handle handle;
  int rc = zw::OpenFolder(os_, path, &info, &handle);
  if (IsError(rc, kErrForeignLink)) {
    Fail(kPathFileAccessError, path,
         "leads through " + ShownPath(info.path, os_) +
             ", a symbolic link of another user");
  }
  if (IsError(rc, kErrNotAFile) || IsError(rc, EISDIR)) {
    Fail(kPathFileAccessError, path, "not a folder");
  }
  if (IsError(rc, ENOENT) || IsError(rc, ENOTDIR)) {
    Fail(kPathFileAccessError, path, "no such folder");
  }
  if (rc < 0) FailOn(path, -rc);
  return Folder{std::move(handle), path, info};
}

// Only a missing entry gives nullopt. A link, file or device at the name opens with result 0 and
// no handle, and fails as "not a folder".
std::optional<Folder> Files::OpenFolderIn(const Folder& in,
                                          const std::string& name) {
  session_.Check();
  Folder folder{Handle(), PathIn(in, name), {}};
  int rc = os_.OpenEntry(in.handle, name, Access::kDirectory, false,
                         &folder.entry, &folder.handle);
  if (IsError(rc, ENOENT)) return std::nullopt;
  if (rc < 0) FailOn(folder.path, -rc);
  if (!folder.handle.valid()) {
    Fail(kPathFileAccessError, folder.path, "not a folder");
  }
  return folder;
}

// A taken name gives nullopt rather than a failure. The parent is flushed before the new folder is
// opened, so the new name survives a crash before anything is written in it.
std::optional<Folder> Files::MakeFolderIn(const Folder& in,
                                          const std::string& name) {
  session_.Check();
  int rc = os_.MakeDirectory(in.handle, name);
  if (IsError(rc, EEXIST)) return std::nullopt;
  if (rc < 0) FailOn(PathIn(in, name), -rc);
  Made(in, name);
  // On disk before anything is put in it.
  FlushFolder(in);
  return OpenFolderIn(in, name);
}

std::vector<std::string> Files::NamesIn(const Folder& folder) {
  session_.Check();
  std::vector<std::string> names;
  // ListDirectory hands names in no particular order; sorting gives callers the same order on
  // every platform.
  int rc = os_.ListDirectory(
      folder.handle, [&](std::string_view name) { names.emplace_back(name); });
  if (rc < 0) FailOn(folder.path, -rc);
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<Entry> Files::LookIn(const Folder& folder,
                                   const std::string& name) {
  session_.Check();
  Entry entry;
  Handle none;
  // kLook opens nothing, so a link or device here still returns its entry rather than nullopt.
  int rc =
      os_.OpenEntry(folder.handle, name, Access::kLook, false, &entry, &none);
  if (IsError(rc, ENOENT)) return std::nullopt;
  if (rc < 0) FailOn(PathIn(folder, name), -rc);
  return entry;
}

std::string Files::ReadIn(const Folder& folder, const std::string& name) {
  session_.Check();
  std::string path = PathIn(folder, name);
  Entry entry;
  Handle file;
  int rc =
      os_.OpenEntry(folder.handle, name, Access::kRead, false, &entry, &file);
  if (rc < 0) FailOn(path, -rc);
  if (!file.valid()) Fail(kPathFileAccessError, path, "not a regular file");
  std::string bytes;
  char buf[65536];
  // The file is read in 64 KiB chunks until Read returns 0, checking for a break before each
  // chunk; for example, 150000 bytes take reads of 65536, 65536 and 18928 bytes, then one of 0.
  for (;;) {
    session_.CheckBreak();
    long n = os_.Read(file, buf, sizeof buf);
    if (n < 0) FailOn(path, static_cast<int>(-n));
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  return bytes;
}

void Files::WriteIn(const Folder& folder, const std::string& name,
                    std::string_view bytes) {
  session_.Check();
  Handle dir;
  // The channel takes ownership of the directory handle it is given, while folder.handle is only
  // borrowed, so another folder is reopened through ".".
  if (folder.handle.IsCurrentDirectory()) {
    dir = Handle::Here();
  } else {
    // The channel keeps a directory handle of its own.
    Entry entry;
    int rc = os_.OpenEntry(folder.handle, ".", Access::kDirectory, false,
                           &entry, &dir);
    if (rc < 0) FailOn(folder.path, -rc);
  }
  bool replaces = LookIn(folder, name).has_value();
  std::unique_ptr<Channel> c =
      BeginReplacement(session_, std::move(dir), name, PathIn(folder, name),
                       nullptr, /*private_file=*/true, replaces);
  try {
    c->Write(bytes);
  } catch (...) {
    AbandonReplacement(*c);
    throw;
  }
  zw::CommitReplacement(*c);
  Made(folder, name);
}

void Files::RenameIn(const Folder& folder, const std::string& from,
                     const std::string& to) {
  session_.Check();
  // Without replace, an existing `to` fails, and the failure names `to`. The folder is flushed
  // afterwards so the new name is durable.
  int rc = os_.Rename(folder.handle, from, folder.handle, to,
                      /*replace=*/false);
  if (rc < 0) FailOn(PathIn(folder, to), -rc);
  Gone(folder, from);
  Made(folder, to);
  FlushFolder(folder);
}

void Files::RemoveIn(const Folder& folder, const std::string& name) {
  session_.Check();
  int rc = os_.Remove(folder.handle, name);
  if (rc < 0) FailOn(PathIn(folder, name), -rc);
  Gone(folder, name);
}

void Files::FlushFolder(const Folder& folder) {
  int rc = os_.SyncDirectory(folder.handle);
  if (rc < 0) FailOn(folder.path, -rc);
}

void Files::CheckMakeIn(const Folder& folder, const std::string& name) {
  session_.Check();
  // A dry run: nothing is created, and a refusal fails on the folder's path.
  int rc = os_.MayChange(folder.handle, name, EntryChange::kCreate);
  if (rc < 0) FailOn(folder.path, -rc);
}

void Files::RemoveLeftoversIn(const Folder& folder) {
  for (const std::string& name : NamesIn(folder)) {
    // Only entries with a temporary name that are the running user's regular files are removed;
    // links, folders and other users' entries stay.
    if (!IsTemporaryName(name)) continue;
    std::optional<Entry> entry = LookIn(folder, name);
    if (entry && entry->mine && entry->kind == FileKind::kRegular) {
      RemoveIn(folder, name);
    }
  }
}

void Files::MakePrivate(const Folder& folder) {
  session_.Check();
  int rc = os_.MakePrivate(folder.handle);
  if (rc < 0) FailOn(folder.path, -rc);
}

bool Files::OthersMayChange(const Folder& folder) {
  session_.Check();
  bool others = true;
  int rc = os_.OthersMayChange(folder.handle, &others);
  if (rc < 0) FailOn(folder.path, -rc);
  return others;
}

bool Files::Inside(const Folder& inner, const Folder& outer) {
  session_.Check();
  int rc = os_.Inside(inner.handle, outer.handle);
  if (rc < 0) FailOn(inner.path, -rc);
  // The seam returns 1 for inside, so 0 means outside.
  return rc == 1;
}

Files::Transfer Files::TransferBetween(const Folder& from, const Folder& to) {
  // Another file system, or the same reached through another mount.
  bool one_mount = from.entry.volume == to.entry.volume &&
                   from.entry.mount == to.entry.mount;
  return one_mount ? Transfer::kMove : Transfer::kCopy;
}

}  // namespace zw
