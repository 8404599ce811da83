// Fixed-length record files: equal-sized records without header, separator
// or line end, addressed by record number from 1. The roster file is one,
// with 30-byte records of a 20-byte name field and a 10-byte date field.
//
// Opening, reading and writing records are services of Files
// (file_services.h) on a channel (channel.h): record n occupies bytes
// (n - 1) * L to n * L - 1; a record past the end reads as zero bytes;
// writing past the end lengthens the file. This header adds the
// fixed-length fields of a record buffer.
#ifndef ZW_COMMON_RECORD_FILE_H_
#define ZW_COMMON_RECORD_FILE_H_

#include <span>
#include <string>
#include <string_view>

namespace zw {

// Puts the first field.size() characters of `text` into `field`, padding a
// shorter text with blanks.
void PutField(std::string_view text, std::span<char> field);

// Returns the bytes of `field` exactly, padding and all.
std::string TakeField(std::span<const char> field);

}  // namespace zw

#endif  // ZW_COMMON_RECORD_FILE_H_
