// The one path that writes a whole file: the new content goes to a temporary
// file made exclusively in the directory of the file it replaces (for a link
// of the running user's own, in the directory of the link's target), which
// the running user alone may open while it is written. When it is complete it
// is flushed to stable storage, given its final access (that of the file it
// replaces, or of a new one; or it stays private), and renamed over the old
// file in one step;
// then the directory is flushed. Until the rename the old file is untouched,
// so the file is at every instant either its old or its new content. A
// replacement that fails or is abandoned removes its temporary file.
#ifndef ZW_COMMON_REPLACEMENT_H_
#define ZW_COMMON_REPLACEMENT_H_

#include <memory>
#include <string>

#include "channel.h"
#include "session.h"

namespace zw {

// The directory part of `path`, with its separator; "" for the current
// directory.
std::string DirectoryOf(const std::string& path);

// A new channel for writing on a temporary file that will take the name
// `name` in directory `dir` (which the channel takes over), `path` in
// messages, in the place of the file there when `replaces`. A
// `private_file` stays readable by the running user alone; any other takes
// the access of `replaced` (null: that of a new file).
std::unique_ptr<Channel> BeginReplacement(Session& session, Handle dir,
                                          const std::string& name,
                                          const std::string& path,
                                          const Entry* replaced,
                                          bool private_file, bool replaces);

// Fails with "Path/File access error" naming `target`: the group of
// `replaced` cannot be given to the file that replaces it.
[[noreturn]] void FailGroupNotKept(Os& os, const std::string& target,
                                   const Entry& replaced);

// Gives the complete `file` the access of `replaced` as Os::SetAccess
// does, failing with "Path/File access error" naming `target` and the group
// when that group may not be given.
void SetFinalAccess(Session& session, const Handle& file,
                    const std::string& target, const Entry* replaced);

// Writes out and flushes the file of `c`, closes it and renames it over
// its target, then flushes the target's directory. Fails naming the target;
// the temporary file is removed then, unless the rename took place.
void CommitReplacement(Channel& c);

// Closes `c` and removes its temporary file. Reports nothing.
void AbandonReplacement(Channel& c) noexcept;

}  // namespace zw

#endif  // ZW_COMMON_REPLACEMENT_H_
