// Opening a game file by its name on disk: the rules every platform keeps,
// written once over what Os::OpenEntry says of each entry.
//
// The game directory is shared with the game, which may run as another user,
// so a name in it is taken as hostile: a link (symbolic link or junction) is
// followed only when it belongs to the user running the program, each link
// judged on a handle of its own; at most eight links are followed; and only a
// regular file is ever read or written.
#ifndef ZW_COMMON_OWN_LINKS_H_
#define ZW_COMMON_OWN_LINKS_H_

#include <string>

#include "os.h"

namespace zw {

// What a game file's name leads to: the entry at the end of its own links
// (its kind kLink for a link of another user), and where that is.
struct FileInfo : Entry {
  // The name itself, or the end of its own links.
  std::string path;
};

// Opens the game file `path` for `access`, following links of the running
// user's own, and describes what it leads to in `info`. With `create`, a
// missing file at the end of the links is made exclusively. Sets `handle`
// (-1 for kLook) and returns 0, or an error: -kErrForeignLink for a link of
// another user on the way, -EISDIR for a directory, -kErrNotAFile for
// anything else that is not a regular file, -ELOOP after too many links,
// -ENOENT when nothing is there (a link of one's own that leads nowhere
// included). `info` describes what was found also when it is refused.
int OpenGameFile(Os& os, const std::string& path, Access access, bool create,
                 FileInfo* info, int* handle);

}  // namespace zw

#endif  // ZW_COMMON_OWN_LINKS_H_
