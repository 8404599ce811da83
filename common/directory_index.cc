#include "directory_index.h"

#include <algorithm>

#include "dos_names.h"

namespace zw {

DirectoryIndex::DirectoryIndex(std::vector<std::string> names) {
  std::erase_if(names,
                [](const std::string& n) { return !IsValidShortName(n); });
  std::sort(names.begin(), names.end());
  names_ = std::move(names);
  for (const std::string& n : names_) by_form_[ElevenCharForm(n)].push_back(n);
}

std::vector<std::string> DirectoryIndex::Matches(
    std::string_view pattern) const {
  if (pattern.find_first_of("*?") == std::string_view::npos) {
    auto it = by_form_.find(ElevenCharForm(pattern));
    return it == by_form_.end() ? std::vector<std::string>() : it->second;
  }
  std::vector<std::string> found;
  for (const std::string& n : names_) {
    if (NameMatches(pattern, n)) found.push_back(n);
  }
  return found;
}

}  // namespace zw
