// Opening a game file by its name on disk: the rules every platform keeps,
// written once over what Os::OpenEntry says of each entry.
//
// The game directory is shared with the game, which may run as another user,
// so a name in it is taken as hostile. A link (symbolic link or junction) at
// a game file's name is followed only when it belongs to the user running the
// program; its target is walked one name at a time, each directory opened
// on a handle of its own before the next name in it is looked at, and every
// further link met on the way must belong to the running user or to root
// (system links such as /var/run). At most eight links are followed, and
// only a regular file is ever read or written.
#ifndef ZW_COMMON_OWN_LINKS_H_
#define ZW_COMMON_OWN_LINKS_H_

#include <string>

#include "os.h"

namespace zw {

// What a game file's name leads to: the entry at the end of its links (its
// kind kLink for a link that was refused), where that is, and its name in
// its directory.
struct FileInfo : Entry {
  std::string path;  // for messages: the name itself, or the end of links
  std::string name;  // in its directory
};

// Opens the game file `path` (a name in the current directory, or a path
// relative to it) for `access`, following links by the rules above, and
// describes what it leads to in `info`. With `create`, a missing file at the
// end of the walk is made exclusively. Sets `handle` (empty for kLook, and
// for a read-only file asked for writing, which the caller refuses by its
// attribute; a read-only file asked for update is opened for reading) and
// `dir`, the directory the file is in. Returns 0, or an error:
// -kErrForeignLink for a link that may not be followed, -EISDIR for a
// directory, -kErrNotAFile for anything else that is not a regular file,
// -ELOOP after too many links, -ENOENT when nothing is there. After -ENOENT
// `dir` and `info->name` say where the missing file would be (so that one
// can be made there). `info` describes what was found also when it is
// refused.
int OpenGameFile(Os& os, const std::string& path, Access access, bool create,
                 FileInfo* info, Handle* handle, Handle* dir);

// Opens the directory `path` (relative to the current directory, or
// absolute) on `handle`, following links by the rules above, and describes
// it in `info`. Returns 0 or an error as OpenGameFile; a file at the end is
// -kErrNotAFile, and a path that is a root alone -EISDIR.
int OpenFolder(Os& os, const std::string& path, FileInfo* info, Handle* handle);

}  // namespace zw

#endif  // ZW_COMMON_OWN_LINKS_H_
