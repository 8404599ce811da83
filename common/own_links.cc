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

// OpenGameFile from the directory `start` (a handle it takes over, or
// kHere), whose path for messages is `shown`; for Access::kDirectory a
// directory at the end is opened.
int WalkFrom(Os& os, int start, std::string shown, std::string_view path,
             Access access, bool create, FileInfo* info, int* handle,
             int* dir) {
  *handle = -1;
  *dir = kHere;
  *info = FileInfo{};
  info->path = shown + std::string(path);
  Walk names;
  PushNames(path, &names);
  int at = start;  // the directory walked to so far
  auto leave = [&](int rc) {
    if (at != kHere) os.Close(at);
    return rc;
  };
  int links = 0;
  int races = 0;
  while (!names.empty()) {
    std::string name = std::move(names.back());
    names.pop_back();
    bool last = names.empty();
    Entry entry;
    int opened = -1;
    int rc = os.OpenEntry(at, name, last ? access : Access::kDirectory,
                          last && create, &entry, &opened);
    if (IsError(rc, EEXIST) && last && create && ++races < kMostRaces) {
      names.push_back(name);  // made meanwhile by someone else: judge it
      continue;
    }
    static_cast<Entry&>(*info) = entry;
    info->path = shown + name;
    info->name = name;
    if (IsError(rc, ENOENT) && last) {
      *dir = at;  // where a file of the name would be made
      return rc;
    }
    if (rc < 0) return leave(rc);
    if (entry.kind == FileKind::kLink) {
      // A link at a game name itself is followed when it is the running
      // user's own; on the way to its target also when it is root's.
      if (!(entry.mine || (links > 0 && entry.owner == 0))) {
        return leave(-kErrForeignLink);
      }
      if (++links > kMostLinks) return leave(-ELOOP);
      int root;
      size_t length;
      rc = os.OpenRoot(entry.target, &root, &length);
      if (rc < 0) return leave(rc);
      std::string_view target = entry.target;
      if (rc == 1) {  // an absolute target: the walk starts again at its root
        leave(0);
        at = root;
        shown = entry.target.substr(0, length);
        target.remove_prefix(length);
      }
      PushNames(target, &names);
      if (names.empty()) break;  // the target is a root itself
      continue;
    }
    if (!last) {
      if (entry.kind != FileKind::kDirectory) return leave(-ENOTDIR);
      leave(0);
      at = opened;
      shown += name + "/";
      continue;
    }
    switch (entry.kind) {
      case FileKind::kDirectory:
        if (access != Access::kDirectory) return leave(-EISDIR);
        *handle = opened;
        *dir = at;
        return 0;
      case FileKind::kRegular:
        if (access == Access::kDirectory) {
          if (opened >= 0) os.Close(opened);
          return leave(-kErrNotAFile);
        }
        *handle = opened;
        *dir = at;
        return 0;
      default:
        return leave(-kErrNotAFile);
    }
  }
  info->kind = FileKind::kDirectory;
  return leave(names.empty() && links == 0 ? -ENOENT : -EISDIR);
}

}  // namespace

int OpenGameFile(Os& os, const std::string& path, Access access, bool create,
                 FileInfo* info, int* handle, int* dir) {
  return WalkFrom(os, kHere, "", path, access, create, info, handle, dir);
}

int OpenFolder(Os& os, const std::string& path, FileInfo* info, int* handle) {
  int start = kHere;
  size_t length = 0;
  int rc = os.OpenRoot(path, &start, &length);
  if (rc < 0) return rc;
  if (rc == 0) {
    start = kHere;
    length = 0;
  }
  int dir;
  rc = WalkFrom(os, start, path.substr(0, length),
                std::string_view(path).substr(length), Access::kDirectory,
                false, info, handle, &dir);
  if (rc == 0 && dir != kHere) os.Close(dir);
  return rc;
}

}  // namespace zw
