/*
 * Keeps the on-disk names grouped under their eleven-character form, so a lookup without wildcards
 * is one probe and a wildcard lookup walks the forms. Several spellings of one form, such as
 * "a.txt" and "A.TXT", are all kept.
 */
#include "directory_index.h"

#include <algorithm>

#include "dos_names.h"

namespace zw {

DirectoryIndex::DirectoryIndex(const std::vector<std::string>& names) {
  by_form_.reserve(names.size());
  for (const std::string& n : names) Add(n);
}

void DirectoryIndex::Add(const std::string& name) {
  // Names that are not valid 8.3 names are never indexed, so they can never match.
  if (!IsValidShortName(name)) return;
  std::vector<std::string>& same = by_form_[ElevenCharForm(name)];
  if (std::find(same.begin(), same.end(), name) == same.end())
    same.push_back(name);
}

void DirectoryIndex::Remove(const std::string& name) {
  auto it = by_form_.find(ElevenCharForm(name));
  if (it == by_form_.end()) return;
  std::erase(it->second, name);
  // An emptied bucket is dropped so that wildcard scans do not visit it.
  if (it->second.empty()) by_form_.erase(it);
}

std::vector<std::string> DirectoryIndex::Matches(
    std::string_view pattern) const {
  std::string form = ElevenCharForm(pattern);
  std::vector<std::string> found;
  if (pattern.find_first_of("*?") == std::string_view::npos) {
    if (auto it = by_form_.find(form); it != by_form_.end()) found = it->second;
  } else {
    for (const auto& [key, names] : by_form_) {
      if (FormsMatch(form, key))
        found.insert(found.end(), names.begin(), names.end());
    }
  }
  // Bucket order is arbitrary; sorting by byte value gives the name order.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace zw
