#include "resolver.h"

#include <algorithm>
#include <cerrno>

#include "failure.h"
#include "run_names.h"

namespace zw {
namespace {

// What makes an entry unusable, as against a failure to look at it.
bool IsRefusal(int rc) {
  return IsError(rc, kErrForeignLink) || IsError(rc, EISDIR) ||
         IsError(rc, kErrNotAFile);
}

}  // namespace

namespace {

uint32_t FormHash(std::string_view form) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (char c : form) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

}  // namespace

Resolver::Index::Entry& Resolver::Index::At(uint32_t number) const {
  return blocks_[number / kBlockEntries][number % kBlockEntries];
}

void Resolver::Index::Append(std::string_view name) {
  if (count_ % kBlockEntries == 0) {
    blocks_.push_back(std::make_unique_for_overwrite<Entry[]>(kBlockEntries));
  }
  Entry& e = At(count_);
  e.there = true;
  name.copy(e.name, name.size());
  e.name[name.size()] = '\0';
  ++count_;
}

void Resolver::Index::Sort() {
  // The keys in the order of the names, then sorted by their hash a byte
  // at a time (a radix sort: four passes, each reading its input in order;
  // the names of one hash stay in order of their number).
  keys_.clear();
  keys_.reserve(count_);
  for (uint32_t n = 0; n < count_; ++n) {
    keys_.push_back(uint64_t{FormHash(ElevenCharForm(At(n).name))} << 32 | n);
  }
  added_.clear();
  sorted_ = true;
  if (keys_.size() < 1024) {  // a game directory as most are
    std::sort(keys_.begin(), keys_.end());
    return;
  }
  std::vector<uint64_t> other(keys_.size());
  for (int shift = 32; shift < 64; shift += 8) {
    size_t start[257] = {};
    for (uint64_t k : keys_) ++start[(k >> shift & 0xff) + 1];
    for (size_t b = 1; b < 257; ++b) start[b] += start[b - 1];
    for (uint64_t k : keys_) other[start[k >> shift & 0xff]++] = k;
    keys_.swap(other);
  }
}

template <typename Each>
void Resolver::Index::EachWithHash(uint32_t hash, Each&& each) const {
  uint64_t low = uint64_t{hash} << 32;
  for (auto k = std::lower_bound(keys_.begin(), keys_.end(), low);
       k != keys_.end() && *k >> 32 == hash; ++k) {
    if (each(static_cast<uint32_t>(*k))) return;
  }
  for (uint64_t k : added_) {
    if (k >> 32 == hash && each(static_cast<uint32_t>(k))) return;
  }
}

int64_t Resolver::Index::Find(std::string_view name, uint32_t hash) const {
  int64_t found = -1;
  EachWithHash(hash, [&](uint32_t number) {
    if (name == At(number).name) found = number;
    return found >= 0;
  });
  return found;
}

void Resolver::Index::Add(std::string_view name) {
  if (!IsValidShortName(name)) return;
  if (!sorted_) return Append(name);
  uint32_t hash = FormHash(ElevenCharForm(name));
  if (int64_t known = Find(name, hash); known >= 0) {
    At(static_cast<uint32_t>(known)).there = true;
    return;
  }
  Append(name);
  added_.push_back(uint64_t{hash} << 32 | (count_ - 1));
  // A run that makes many files (a restore) merges them in now and then, so
  // that a search stays short: when the list passes the square root of the
  // sorted keys.
  if (added_.size() > 64 && added_.size() * added_.size() > keys_.size()) {
    std::sort(added_.begin(), added_.end());
    size_t old = keys_.size();
    keys_.insert(keys_.end(), added_.begin(), added_.end());
    std::inplace_merge(keys_.begin(), keys_.begin() + old, keys_.end());
    added_.clear();
  }
}

void Resolver::Index::Remove(std::string_view name) {
  int64_t known = Find(name, FormHash(ElevenCharForm(name)));
  if (known >= 0) At(static_cast<uint32_t>(known)).there = false;
}

std::vector<std::string> Resolver::Index::Matches(
    const DosName& pattern) const {
  const std::string& form = pattern.form;
  std::vector<std::string> found;
  if (!pattern.wildcard) {
    EachWithHash(FormHash(form), [&](uint32_t number) {
      const Entry& e = At(number);
      if (e.there && ElevenCharForm(e.name) == form) found.emplace_back(e.name);
      return false;
    });
  } else {
    // A pattern that starts with a letter or digit (a slot's "12_*.*")
    // passes over every other name on its first character.
    auto upper = [](char c) {
      return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    };
    for (uint32_t n = 0; n < count_; ++n) {
      const Entry& e = At(n);
      if (form[0] != '?' && upper(e.name[0]) != form[0]) continue;
      if (e.there && FormsMatch(form, ElevenCharForm(e.name))) {
        found.emplace_back(e.name);
      }
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

void Resolver::Read(const Handle& dir, const std::string& path, Index* index,
                    std::vector<std::string>* leftovers) {
  int rc = os_.ListDirectory(dir, [&](std::string_view name) {
    if (leftovers != nullptr && IsTemporaryName(name)) {
      leftovers->emplace_back(name);
    }
    index->Add(name);
  });
  if (rc < 0) FailOn(path.empty() ? "." : path, -rc);
  index->Sort();
}

const Resolver::Index& Resolver::CurrentDirectory() {
  if (!cwd_) {
    Index index;
    Read(kHere, "", &index, &leftovers_);
    cwd_.emplace(std::move(index));
  }
  return *cwd_;
}

std::vector<std::string> Resolver::Leftovers() {
  CurrentDirectory();
  return leftovers_;
}

const Entry& Resolver::GameDirectory() {
  if (!here_) {
    Entry here;
    Handle none;
    int rc = os_.OpenEntry(kHere, ".", Access::kLook, false, &here, &none);
    if (rc < 0) FailOn(".", -rc);
    here_ = std::move(here);
  }
  return *here_;
}

void Resolver::Created(const std::string& path) {
  if (cwd_ && path.find('/') == std::string::npos) cwd_->Add(path);
}

void Resolver::Removed(const std::string& path) {
  if (cwd_ && path.find('/') == std::string::npos) cwd_->Remove(path);
}

bool Resolver::MayAnswer(const DosName& name) {
  if (!name.dir.empty() || name.wildcard || !IsValidShortName(name.name)) {
    return true;
  }
  return !CurrentDirectory().Matches(name).empty();
}

std::vector<std::string> Resolver::Names(const DosName& name) {
  return CurrentDirectory().Matches(name);
}

Resolution Resolver::Resolve(const DosName& name, Access access, bool create) {
  Resolution r(name);
  std::vector<std::string> names;
  if (name.dir.empty()) {
    names = CurrentDirectory().Matches(name);
  } else {
    // A name in another directory: that directory is found as a folder the
    // operator names is, and read once.
    FileInfo folder;
    Handle dir;
    int rc = OpenFolder(os_, name.dir, &folder, &dir);
    if (IsError(rc, ENOENT) || IsError(rc, ENOTDIR) ||
        IsError(rc, kErrNotAFile)) {
      r.path_missing = true;
      return r;
    }
    if (rc < 0) FailOn(name.dir, -rc);
    Index index;
    Read(dir, name.dir, &index, nullptr);
    names = index.Matches(name);
  }
  // The program's own spelling comes first. A name the listing does not
  // hold is not there: the game does not run beside the programs, and what
  // a run makes itself the index learns. (The index keeps only 8.3 names:
  // another name is looked at on disk.)
  if (!name.wildcard) {
    auto own = std::find(names.begin(), names.end(), name.name);
    if (own != names.end()) {
      std::rotate(names.begin(), own, own + 1);
    } else if (names.empty() && !IsValidShortName(name.name)) {
      names.push_back(name.name);
    }
  }
  for (const std::string& n : names) {
    Match m;
    m.entry = name.dir + n;
    int rc =
        OpenGameFile(os_, m.entry, access, false, &m.file, &m.handle, &m.dir);
    if (IsError(rc, ENOENT) && n == name.name) {
      // Where a file of the name would be made: at the end of an own link
      // that leads nowhere, so that the link stays.
      r.create_at = NewFileAt{std::move(m.dir), m.file.name, m.file.path};
      continue;
    }
    if (IsError(rc, ENOENT) || IsError(rc, ENOTDIR) || IsError(rc, ELOOP)) {
      continue;
    }
    if (rc < 0 && !IsRefusal(rc)) FailOn(m.entry, -rc);
    m.refusal = rc;
    r.matches.push_back(std::move(m));
  }
  if (create && !name.wildcard && r.matches.empty()) {
    // Made at the end of a link of one's own there, as OpenGameFile walks.
    Match m;
    m.entry = name.dir + name.name;
    int rc =
        OpenGameFile(os_, m.entry, access, true, &m.file, &m.handle, &m.dir);
    if (rc < 0 && !IsRefusal(rc)) FailOn(m.entry, -rc);
    m.refusal = rc;
    Created(m.entry);
    r.matches.push_back(std::move(m));
  }
  return r;
}

}  // namespace zw
