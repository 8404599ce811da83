// The folder services of Files: folders an operator names, the files in
// them, and taking files from one folder to another without losing any to a
// power cut or a swapped entry.
#include <algorithm>
#include <cerrno>

#include "failure.h"
#include "file_services.h"
#include "own_links.h"
#include "replacement.h"

namespace zw {
namespace {

// A temporary file of the whole-file path (replacement.h).
bool IsTemporaryName(std::string_view name) {
  return name.size() > 8 && name.starts_with(".zw-") && name.ends_with(".tmp");
}

// What a move falls back on when the file system or the mount refuses it.
bool NoSecondName(int rc) {
  return IsError(rc, EXDEV) || IsError(rc, ENOTSUP) || IsError(rc, EPERM);
}

bool SameEntry(const Entry& a, const Entry& b) {
  return a.kind == b.kind && a.volume == b.volume && a.id == b.id;
}

}  // namespace

std::string Files::PathIn(const Folder& folder, const std::string& name) {
  return folder.handle.IsCurrentDirectory() ? name : folder.path + "/" + name;
}

void Files::Made(const Folder& folder, const std::string& name) {
  if (folder.handle.IsCurrentDirectory()) resolver_.Created(name);
}

void Files::Gone(const Folder& folder, const std::string& name) {
  if (folder.handle.IsCurrentDirectory()) resolver_.Removed(name);
}

Folder Files::GameFolder() {
  session_.Check();
  Folder here{Handle::Here(), ".", {}};
  Handle none;
  int rc =
      os_.OpenEntry(kHere, ".", Access::kDirectory, false, &here.entry, &none);
  if (rc < 0) FailOn(".", -rc);
  return here;
}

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
                       nullptr, /*private_file=*/false, replaces);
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
  int rc = os_.MayChange(folder.handle, name, EntryChange::kCreate);
  if (rc < 0) FailOn(folder.path, -rc);
}

void Files::RemoveLeftoversIn(const Folder& folder) {
  for (const std::string& name : NamesIn(folder)) {
    if (!IsTemporaryName(name)) continue;
    std::optional<Entry> entry = LookIn(folder, name);
    if (entry && entry->mine && entry->kind == FileKind::kRegular) {
      RemoveIn(folder, name);
    }
  }
}

Files::Transfer Files::TransferBetween(const Folder& from, const Folder& to) {
  // Another file system, or the same reached through another mount.
  bool one_mount = from.entry.volume == to.entry.volume &&
                   from.entry.mount == to.entry.mount;
  return one_mount ? Transfer::kMove : Transfer::kCopy;
}

void Files::CheckSame(const Folder& to, const std::string& name,
                      const Entry& judged) {
  std::optional<Entry> there = LookIn(to, name);
  if (!there || !SameEntry(*there, judged)) {
    Fail(kPathFileAccessError, PathIn(to, name),
         "not the file that was there when the run began to move it; another "
         "user changed it meanwhile");
  }
}

void Files::CopyInto(const Folder& from, const std::string& name,
                     const Entry& judged, const Folder& to) {
  std::string path = PathIn(from, name);
  Entry entry;
  Handle source;
  int rc =
      os_.OpenEntry(from.handle, name, Access::kRead, false, &entry, &source);
  if (rc < 0) FailOn(path, -rc);
  if (!source.valid() || !SameEntry(entry, judged)) {
    Fail(kPathFileAccessError, path,
         "not a regular file, or not the one there when the run began; it is "
         "not copied");
  }
  std::string temp;
  Handle copy;
  std::string target = PathIn(to, name);
  rc = os_.CreateTemporary(to.handle, &temp, &copy);
  if (rc < 0) FailOn(target, -rc);
  auto abandon = [&] {
    copy.Close();
    os_.Remove(to.handle, temp);
  };
  try {
    Channel in(session_, Channel::Mode::kReading, path, std::move(source));
    in.SetSize(entry.size);
    Channel out(session_, Channel::Mode::kWriting, target, std::move(copy));
    out.MarkNew();
    out.CopyFrom(in);
    out.Flush();
    rc = os_.CopyAttributes(out.file(), entry);
    if (rc < 0) FailOn(target, -rc);
    rc = os_.Sync(out.file());
    if (rc < 0) FailOn(target, -rc);
    rc = out.Close();
    if (rc < 0) FailOn(target, -rc);
    session_.Check();
    rc = os_.Rename(to.handle, temp, to.handle, name, /*replace=*/false);
    if (rc < 0) FailOn(target, -rc);
  } catch (...) {
    abandon();
    throw;
  }
  Made(to, name);
}

void Files::TransferFiles(const Folder& from,
                          const std::vector<std::string>& names,
                          const Folder& to, Transfer how) {
  session_.Check();
  // What each entry is, before any is touched.
  std::vector<Entry> judged;
  for (const std::string& name : names) {
    std::optional<Entry> entry = LookIn(from, name);
    if (!entry) FailOn(PathIn(from, name), ENOENT);
    if (entry->kind == FileKind::kDirectory) {
      Fail(kPathFileAccessError, PathIn(from, name), "a directory, not a file");
    }
    if (how == Transfer::kCopy && entry->kind != FileKind::kRegular) {
      Fail(kPathFileAccessError, PathIn(from, name),
           "not a regular file, which cannot be copied to another file "
           "system");
    }
    judged.push_back(*entry);
  }
  // Each file gets its name in `to`. How: a second name where the file
  // system and the system allow one, else the name itself, else a copy.
  enum class Way { kLinked, kRenamed, kCopied };
  std::vector<Way> ways;
  auto take_back = [&] {
    for (size_t i = ways.size(); i-- > 0;) {
      if (ways[i] == Way::kRenamed) {
        os_.Rename(to.handle, names[i], from.handle, names[i],
                   /*replace=*/false);
      } else {
        os_.Remove(to.handle, names[i]);
      }
      Gone(to, names[i]);
    }
  };
  try {
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
      session_.Check();
      int rc = how == Transfer::kMove
                   ? os_.Link(from.handle, name, to.handle, name)
                   : -EXDEV;
      Way way = Way::kLinked;
      if (NoSecondName(rc) && how == Transfer::kMove) {
        rc = os_.Rename(from.handle, name, to.handle, name, /*replace=*/false);
        way = Way::kRenamed;
      }
      if (IsError(rc, EEXIST)) {
        Fail(kFileAlreadyExists, PathIn(to, name),
             "something is there already; nothing was moved");
      }
      if (NoSecondName(rc)) {
        CopyInto(from, name, judged[i], to);
        ways.push_back(Way::kCopied);
        continue;
      }
      if (rc < 0) FailOn(PathIn(to, name), -rc);
      ways.push_back(way);
      Made(to, name);
      if (way == Way::kRenamed) Gone(from, name);
      CheckSame(to, name, judged[i]);
    }
  } catch (...) {
    take_back();
    throw;
  }
  // Every file has its name in `to` for good before any loses its name in
  // `from`.
  FlushFolder(to);
  for (size_t i = 0; i < names.size(); ++i) {
    if (ways[i] == Way::kRenamed) continue;
    RemoveIn(from, names[i]);
  }
  FlushFolder(from);
}

}  // namespace zw
