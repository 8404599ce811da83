#include "own_links.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

namespace zw {
namespace {

// How many links one name may lead through.
constexpr int kMostLinks = 8;
// How often a name that appears while it is being created is looked at again.
constexpr int kMostRaces = 16;

// The names still to walk, the next one last.
using Walk = std::vector<std::string>;

// Puts the names of the relative path `path` before those of `names`.
void PushNames(std::string_view path, Walk* names) {
  size_t old = names->size();
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view name = path.substr(0, slash);
    if (!name.empty() && name != ".") names->emplace_back(name);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  std::reverse(names->begin() + static_cast<std::ptrdiff_t>(old), names->end());
}

// Opens the entry `name` of `dir` for `access` as the platform reports it,
// with the rule for read-only files, the same on every platform: the run
// never writes one, whoever runs it and whatever the system would allow. A
// record file that may not be written is read, and its writes refused; a
// file asked for writing is only described, and refused by its attribute.
int OpenEntryFor(Os& os, const Handle& dir, const std::string& name,
                 Access access, bool create, Entry* entry, Handle* handle) {
  int rc = os.OpenEntry(dir, name, access, create, entry, handle);
  bool refused = IsError(rc, EACCES) || IsError(rc, EPERM);
  if (!refused || entry->kind != FileKind::kRegular || !entry->read_only) {
    return rc;
  }
  if (access == Access::kUpdate) {
    return os.OpenEntry(dir, name, Access::kRead, false, entry, handle);
  }
  return access == Access::kWrite ? 0 : rc;
}

// OpenGameFile from the directory `start` (kHere, or a handle it takes
// over), whose path for messages is `shown`; for Access::kDirectory a
// directory at the end is opened.
int WalkFrom(Os& os, Handle start, std::string shown, std::string_view path,
             Access access, bool create, FileInfo* info, Handle* handle,
             Handle* dir) {
  *handle = Handle();
  *dir = Handle::Here();
  *info = FileInfo{};
  info->path = shown + std::string(path);
  Walk names;
  PushNames(path, &names);
  Handle at = std::move(start);  // the directory walked to so far
  int links = 0;
  int races = 0;
  while (!names.empty()) {
    std::string name = std::move(names.back());
    names.pop_back();
    bool last = names.empty();
    Entry entry;
    Handle opened;
    int rc = OpenEntryFor(os, at, name, last ? access : Access::kDirectory,
                          last && create, &entry, &opened);
    if (IsError(rc, EEXIST) && last && create && ++races < kMostRaces) {
      names.push_back(name);  // made meanwhile by someone else: judge it
      continue;
    }
    static_cast<Entry&>(*info) = entry;
    info->path = shown + name;
    info->name = name;
    if (IsError(rc, ENOENT) && last) {
      *dir = std::move(at);  // where a file of the name would be made
      return rc;
    }
    if (rc < 0) return rc;
    if (entry.kind == FileKind::kLink) {
      // A link at a game name itself is followed when it is the running
      // user's own; on the way to its target also when it is root's.
      if (!(entry.mine || (links > 0 && entry.owner == 0))) {
        return -kErrForeignLink;
      }
      if (++links > kMostLinks) return -ELOOP;
      Handle root;
      size_t length;
      rc = os.OpenRoot(entry.target, &root, &length);
      if (rc < 0) return rc;
      std::string_view target = entry.target;
      if (rc == 1) {  // an absolute target: the walk starts again at its root
        at = std::move(root);
        shown = entry.target.substr(0, length);
        target.remove_prefix(length);
      }
      PushNames(target, &names);
      if (names.empty()) break;  // the target is a root itself
      continue;
    }
    if (!last) {
      if (entry.kind != FileKind::kDirectory) return -ENOTDIR;
      at = std::move(opened);
      shown += name + "/";
      continue;
    }
    switch (entry.kind) {
      case FileKind::kDirectory:
        if (access != Access::kDirectory) return -EISDIR;
        break;
      case FileKind::kRegular:
        if (access == Access::kDirectory) return -kErrNotAFile;
        break;
      default:
        return -kErrNotAFile;
    }
    *handle = std::move(opened);
    *dir = std::move(at);
    return 0;
  }
  info->kind = FileKind::kDirectory;
  return names.empty() && links == 0 ? -ENOENT : -EISDIR;
}

}  // namespace

int OpenGameFile(Os& os, const std::string& path, Access access, bool create,
                 FileInfo* info, Handle* handle, Handle* dir) {
  return WalkFrom(os, Handle::Here(), "", path, access, create, info, handle,
                  dir);
}

int OpenFolder(Os& os, const std::string& path, FileInfo* info,
               Handle* handle) {
  Handle start;
  size_t length = 0;
  int rc = os.OpenRoot(path, &start, &length);
  if (rc < 0) return rc;
  if (rc == 0) {
    start = Handle::Here();
    length = 0;
  }
  Handle dir;
  return WalkFrom(os, std::move(start), path.substr(0, length),
                  std::string_view(path).substr(length), Access::kDirectory,
                  false, info, handle, &dir);
}

}  // namespace zw
