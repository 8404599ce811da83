#include "replacement.h"

#include <cerrno>

#include "failure.h"

namespace zw {

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::unique_ptr<Channel> BeginReplacement(Session& session,
                                          const std::string& target,
                                          const Entry* replaced,
                                          bool private_file) {
  std::string path;
  int handle = session.os().CreateTemporary(DirectoryOf(target), &path);
  if (handle < 0) FailOn(target, -handle);
  auto c =
      std::make_unique<Channel>(session, Channel::Mode::kWriting, path, handle);
  c->MarkNew();
  c->replaces = target;
  c->private_file = private_file;
  if (replaced != nullptr) c->replaced = *replaced;
  return c;
}

void SetFinalAccess(Session& session, int handle, const std::string& target,
                    const Entry* replaced) {
  Os& os = session.os();
  int rc = os.SetAccess(handle, replaced);
  if (IsError(rc, EPERM) && replaced != nullptr) {
    Fail(kPathFileAccessError, target,
         "its group " + os.GroupName(replaced->group) +
             " cannot be kept: the user running the program is not in it");
  }
  if (rc < 0) FailOn(target, -rc);
}

namespace {

void RenameOver(Session& session, const std::string& from,
                const std::string& target) {
  session.Check();
  int rc = session.os().Rename(from, target);
  if (rc < 0) FailOn(target, -rc);
}

void SyncDirectoryOf(Session& session, const std::string& target) {
  std::string dir = DirectoryOf(target);
  int rc = session.os().SyncDirectory(dir);
  if (rc < 0) FailOn(dir.empty() ? "." : dir, -rc);
}

}  // namespace

void CommitReplacement(Channel& c) {
  Os& os = c.session().os();
  try {
    c.Flush();
    // The access is given first, so that the flush makes it stable too.
    if (!c.private_file) {
      SetFinalAccess(c.session(), c.handle(), c.replaces,
                     c.replaced ? &*c.replaced : nullptr);
    }
    int rc = os.Sync(c.handle());
    if (rc < 0) FailOn(c.replaces, -rc);
    rc = c.Release();
    if (rc < 0) FailOn(c.replaces, -rc);
    RenameOver(c.session(), c.path(), c.replaces);
  } catch (...) {
    AbandonReplacement(c);
    throw;
  }
  SyncDirectoryOf(c.session(), c.replaces);
}

void AbandonReplacement(Channel& c) noexcept {
  c.Release();
  c.session().os().Remove(c.path());
}

void PutInPlace(Session& session, const std::string& from,
                const std::string& target) {
  RenameOver(session, from, target);
  SyncDirectoryOf(session, target);
}

}  // namespace zw
