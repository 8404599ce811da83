/*
 * Carries out the replacement of a whole file. BeginReplacement makes a temporary file through the
 * directory handle and wraps it in a writing Channel together with a Replacement record.
 * CommitReplacement flushes the channel, gives the final access, syncs and closes the file, checks
 * the session, renames it over the target, then syncs the directory. AbandonReplacement closes the
 * channel and removes the temporary file. A Channel from BeginReplacement is meant to end in
 * CommitReplacement or AbandonReplacement, since both read its replacement record.
 */
#include "replacement.h"

#include <cerrno>

#include "failure.h"

namespace zw {

std::string DirectoryOf(const std::string& path) {
  // Only '/' is looked for: "a/b/c.plr" gives "a/b/", and "c.plr" gives "".
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::unique_ptr<Channel> BeginReplacement(Session& session, Handle dir,
                                          const std::string& name,
                                          const std::string& path,
                                          const Entry* replaced,
                                          bool private_file, bool replaces) {
  Os& os = session.os();
  std::string temp;
  Handle file;
  // CreateTemporary fills in the temporary name and handle; a negative rc is a negated errno.
  int rc = os.CreateTemporary(dir, &temp, &file);
  if (rc < 0) FailToMakeIn(path, -rc);
  auto c = std::make_unique<Channel>(session, Channel::Mode::kWriting,
                                     DirectoryOf(path) + temp, std::move(file));
  c->MarkNew();
  Channel::Replacement r;
  r.dir = std::move(dir);
  r.temp = temp;
  r.name = name;
  r.path = path;
  r.private_file = private_file;
  if (replaced != nullptr) r.replaced = *replaced;
  r.replaces = replaces;
  c->replacement = std::move(r);
  return c;
}

void FailGroupNotKept(Os& os, const std::string& target,
                      const Entry& replaced) {
  Fail(kPathFileAccessError, target,
       "its group " + os.GroupName(replaced.group) +
           " cannot be kept: the user running the program is not in it");
}

void SetFinalAccess(Session& session, const Handle& file,
                    const std::string& target, const Entry* replaced) {
  Os& os = session.os();
  int rc = os.SetAccess(file, replaced);
  // EPERM with a known replaced file means its group may not be given; any other error fails
  // naming the target.
  if (IsError(rc, EPERM) && replaced != nullptr) {
    FailGroupNotKept(os, target, *replaced);
  }
  if (rc < 0) FailOn(target, -rc);
}

void CommitReplacement(Channel& c) {
  Session& session = c.session();
  Os& os = session.os();
  const Channel::Replacement& r = *c.replacement;
  try {
    c.Flush();
    // The access is given first, so that the flush makes it stable too.
    if (!r.private_file) {
      SetFinalAccess(session, c.file(), r.path,
                     r.replaced ? &*r.replaced : nullptr);
    }
    int rc = os.Sync(c.file());
    if (rc < 0) c.FailWriting(-rc);
    rc = c.Close();
    if (rc < 0) c.FailWriting(-rc);
    // The last check before the rename; anything it throws is caught below, so the old file stays
    // as it was.
    session.Check();
    rc = os.Rename(r.dir, r.temp, r.dir, r.name, /*replace=*/true);
    if (rc < 0) c.FailWriting(-rc);
  } catch (...) {
    AbandonReplacement(c);
    throw;
  }
  // Outside the try: once the rename is done the temporary name is gone, so a failure here removes
  // nothing and names the directory, or "." for the current one.
  int rc = os.SyncDirectory(r.dir);
  if (rc < 0) {
    FailOn(DirectoryOf(r.path).empty() ? "." : DirectoryOf(r.path), -rc);
  }
}

void AbandonReplacement(Channel& c) noexcept {
  c.Close();
  c.session().os().Remove(c.replacement->dir, c.replacement->temp);
}

}  // namespace zw
