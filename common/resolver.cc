#include "resolver.h"

#include <algorithm>
#include <cerrno>

#include "failure.h"

namespace zw {
namespace {

constexpr std::string_view kTemporaryPrefix = ".zw-";
constexpr std::string_view kTemporarySuffix = ".tmp";

bool IsTemporaryName(std::string_view name) {
  return name.size() > kTemporaryPrefix.size() + kTemporarySuffix.size() &&
         name.starts_with(kTemporaryPrefix) && name.ends_with(kTemporarySuffix);
}

// What makes an entry unusable, as against a failure to look at it.
bool IsRefusal(int rc) {
  return IsError(rc, kErrForeignLink) || IsError(rc, EISDIR) ||
         IsError(rc, kErrNotAFile);
}

}  // namespace

Resolution::Resolution(Resolution&& other) noexcept
    : path_missing(other.path_missing),
      spellings(std::move(other.spellings)),
      made_at(std::move(other.made_at)),
      os_(other.os_),
      name_(std::move(other.name_)) {
  other.spellings.clear();
  other.made_at.dir = kHere;
}

Resolution::~Resolution() {
  for (Spelling& s : spellings) {
    if (s.handle >= 0) os_->Close(s.handle);
    if (s.dir != kHere) os_->Close(s.dir);
  }
  if (made_at.dir != kHere) os_->Close(made_at.dir);
}

int Resolution::Take(Spelling& s) {
  int handle = s.handle;
  s.handle = -1;
  return handle;
}

int Resolution::TakeDir(Spelling& s) {
  int dir = s.dir;
  s.dir = kHere;
  return dir;
}

int Resolution::TakeDir(Place& p) {
  int dir = p.dir;
  p.dir = kHere;
  return dir;
}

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

int64_t Resolver::Index::Find(std::string_view name, uint32_t hash) const {
  if (slots_.empty()) return -1;
  size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask; slots_[i] != 0; i = (i + 1) & mask) {
    if (slots_[i] >> 32 != hash) continue;
    uint32_t number = static_cast<uint32_t>(slots_[i]) - 1;
    if (name == At(number).name) return number;
  }
  return -1;
}

void Resolver::Index::Insert(uint64_t slot) {
  size_t mask = slots_.size() - 1;
  size_t i = static_cast<uint32_t>(slot >> 32) & mask;  // the name's hash
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = slot;
}

void Resolver::Index::Add(std::string_view name) {
  if (!IsValidShortName(name)) return;
  uint32_t hash = FormHash(ElevenCharForm(name));
  if (int64_t known = Find(name, hash); known >= 0) {
    At(static_cast<uint32_t>(known)).there = true;
    return;
  }
  if ((size_t{count_} + 1) * 10 > slots_.size() * 7) {
    std::vector<uint64_t> old(std::max<size_t>(256, slots_.size() * 2));
    old.swap(slots_);
    for (uint64_t slot : old) {
      if (slot != 0) Insert(slot);
    }
  }
  if (count_ % kBlockEntries == 0) {
    blocks_.push_back(std::make_unique_for_overwrite<Entry[]>(kBlockEntries));
  }
  Entry& e = At(count_);
  e.there = true;
  name.copy(e.name, name.size());
  e.name[name.size()] = '\0';
  Insert(uint64_t{hash} << 32 | (count_ + 1));
  ++count_;
}

void Resolver::Index::Remove(std::string_view name) {
  int64_t known = Find(name, FormHash(ElevenCharForm(name)));
  if (known >= 0) At(static_cast<uint32_t>(known)).there = false;
}

std::vector<std::string> Resolver::Index::Matches(
    std::string_view pattern) const {
  std::string form = ElevenCharForm(pattern);
  std::vector<std::string> found;
  if (pattern.find_first_of("*?") == std::string_view::npos) {
    uint32_t hash = FormHash(form);
    size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask; !slots_.empty() && slots_[i] != 0;
         i = (i + 1) & mask) {
      const Entry& e = At(static_cast<uint32_t>(slots_[i]) - 1);
      if (slots_[i] >> 32 == hash && e.there &&
          ElevenCharForm(e.name) == form) {
        found.emplace_back(e.name);
      }
    }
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

bool Resolver::Read(const std::string& dir, Index* index,
                    std::vector<std::string>* leftovers) {
  int rc = os_.ListDirectory(dir, [&](std::string_view name) {
    if (leftovers != nullptr && IsTemporaryName(name)) {
      leftovers->emplace_back(name);
    }
    index->Add(name);
  });
  if (IsError(rc, ENOENT) || IsError(rc, ENOTDIR)) return false;
  if (rc < 0) FailOn(dir.empty() ? "." : dir, -rc);
  return true;
}

const Resolver::Index& Resolver::CurrentDirectory() {
  if (!cwd_) {
    Index index;
    Read("", &index, &leftovers_);
    cwd_.emplace(std::move(index));
  }
  return *cwd_;
}

std::vector<std::string> Resolver::Leftovers() {
  CurrentDirectory();
  return leftovers_;
}

uint32_t Resolver::GameDirectoryOwner() {
  if (!owner_) {
    Entry here;
    int handle;
    int rc = os_.OpenEntry(kHere, ".", Access::kLook, false, &here, &handle);
    if (rc < 0) FailOn(".", -rc);
    owner_ = here.owner;
  }
  return *owner_;
}

void Resolver::Created(const std::string& path) {
  if (cwd_ && path.find('/') == std::string::npos) cwd_->Add(path);
}

void Resolver::Removed(const std::string& path) {
  if (cwd_ && path.find('/') == std::string::npos) cwd_->Remove(path);
}

Resolution Resolver::Resolve(const DosName& name, Access access, bool create) {
  Resolution r(os_, name);
  std::vector<std::string> names;
  if (name.dir.empty()) {
    names = CurrentDirectory().Matches(name.name);
  } else {
    Index index;
    if (!Read(name.dir, &index, nullptr)) {
      r.path_missing = true;
      return r;
    }
    names = index.Matches(name.name);
  }
  // The program's own spelling comes first. When the index knows no file of
  // the name at all, that spelling is looked at all the same (a file the game
  // made during the run); when it knows one, a look at another spelling would
  // find that same file again where names are case-insensitive.
  bool plain = !name.wildcard && IsValidShortName(name.name);
  if (plain) {
    auto own = std::find(names.begin(), names.end(), name.name);
    if (own != names.end()) {
      std::rotate(names.begin(), own, own + 1);
    } else if (names.empty()) {
      names.push_back(name.name);
    }
  }
  for (const std::string& n : names) {
    Spelling s;
    s.path = name.dir + n;
    int rc =
        OpenGameFile(os_, s.path, access, false, &s.info, &s.handle, &s.dir);
    if (IsError(rc, ENOENT) && n == name.name) {
      // Where a file of the name would be made: at the end of an own link
      // that leads nowhere, so that the link stays.
      r.made_at = Place{s.dir, s.info.name, s.info.path};
      continue;
    }
    if (IsError(rc, ENOENT) || IsError(rc, ENOTDIR) || IsError(rc, ELOOP)) {
      if (s.dir != kHere) os_.Close(s.dir);
      continue;
    }
    if (rc < 0 && !IsRefusal(rc)) FailOn(s.path, -rc);
    s.error = rc;
    r.spellings.push_back(std::move(s));
  }
  if (create && !name.wildcard && r.spellings.empty()) {
    // Made at the end of a link of one's own there, as OpenGameFile walks.
    Spelling s;
    s.path = name.dir + name.name;
    int rc =
        OpenGameFile(os_, s.path, access, true, &s.info, &s.handle, &s.dir);
    if (rc < 0 && !IsRefusal(rc)) FailOn(s.path, -rc);
    s.error = rc;
    Created(s.path);
    r.spellings.push_back(std::move(s));
  }
  return r;
}

}  // namespace zw
