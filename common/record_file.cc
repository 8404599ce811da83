/*
 * Copies text into fixed-width record fields, padding with blanks, and takes every byte of a field
 * back out.
 */
#include "record_file.h"

#include <algorithm>

namespace zw {

void PutField(std::string_view text, std::span<char> field) {
  size_t n = std::min(text.size(), field.size());
  std::copy_n(text.begin(), n, field.begin());
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(n), field.end(), ' ');
}

std::string TakeField(std::span<const char> field) {
  return std::string(field.begin(), field.end());
}

}  // namespace zw
