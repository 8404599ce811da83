// The names of one directory, looked up the DOS way: by the eleven-character
// form of a name, or by a wildcard pattern. A run reads the current directory
// once and keeps the index up to date with the files it creates, deletes and
// renames itself, so a game directory of many thousands of maze files costs
// one scan, not one per lookup.
#ifndef ZW_COMMON_DIRECTORY_INDEX_H_
#define ZW_COMMON_DIRECTORY_INDEX_H_

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zw {

class DirectoryIndex {
 public:
  // `names` as the directory listed them; names that are not valid 8.3
  // names are left out.
  explicit DirectoryIndex(const std::vector<std::string>& names);

  // The names that answer `pattern` (wildcards allowed), in name order.
  std::vector<std::string> Matches(std::string_view pattern) const;

  // Keeps the index in step with a file created or deleted under `name`.
  void Add(const std::string& name);
  void Remove(const std::string& name);

 private:
  // Names on disk by their eleven-character form.
  std::unordered_map<std::string, std::vector<std::string>> by_form_;
};

}  // namespace zw

#endif  // ZW_COMMON_DIRECTORY_INDEX_H_
