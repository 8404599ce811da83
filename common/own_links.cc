#include "own_links.h"

#include <cerrno>

namespace zw {
namespace {

// How many links one name may lead through.
constexpr int kMostLinks = 8;
// How often a name that appears while it is being created is looked at again.
constexpr int kMostRaces = 16;

}  // namespace

int OpenGameFile(Os& os, const std::string& path, Access access, bool create,
                 FileInfo* info, int* handle) {
  *handle = -1;
  *info = FileInfo{};
  info->path = path;
  int links = 0;
  for (int races = 0; races < kMostRaces;) {
    Entry entry;
    int rc = os.OpenEntry(info->path, access, create, &entry, handle);
    if (IsError(rc, EEXIST) && create) {
      ++races;  // made meanwhile by someone else: judge what is there now
      continue;
    }
    if (rc < 0) return rc;
    static_cast<Entry&>(*info) = entry;
    switch (entry.kind) {
      case FileKind::kLink:
        if (!entry.mine) return -kErrForeignLink;
        if (++links > kMostLinks) return -ELOOP;
        info->path = entry.target;
        break;
      case FileKind::kDirectory:
        return -EISDIR;
      case FileKind::kOther:
        return -kErrNotAFile;
      case FileKind::kRegular:
        return 0;
    }
  }
  return -EEXIST;
}

}  // namespace zw
