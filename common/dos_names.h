// DOS file names on a case-sensitive file system.
//
// A program names its files with 8.3 names such as "score.fil" or "1_*.*".
// Letters compare without case; "*" and "?" are the DOS wildcards, matched
// on the eleven-character name form, so "1_*.*" finds 1_2.MAZ but never
// 10_2.maz. Only names on disk that are themselves valid 8.3 names can match.
#ifndef ZW_COMMON_DOS_NAMES_H_
#define ZW_COMMON_DOS_NAMES_H_

#include <string>
#include <string_view>

namespace zw {

// A name as a program gave it, split into the directory and the file name.
struct DosName {
  std::string dir;   // "" for the current directory, else ending in '/'
  std::string name;  // the program's own spelling, trailing blanks removed
  std::string form;  // the eleven-character form of `name`
  bool wildcard = false;
};

// Splits and checks a program's file name. Throws Failure "Bad file name or
// number" for an empty name, "Bad file name" for invalid characters, and
// "Device unavailable" for a drive letter.
DosName ParseDosName(std::string_view text);

// The eleven-character form: name padded to 8, extension to 3, letters in
// upper case, "*" expanded to "?" to the end of its part.
std::string ElevenCharForm(std::string_view name);

// Whether `name`, as found on disk, is a valid 8.3 name.
bool IsValidShortName(std::string_view name);

// Whether a name of eleven-character form `name_form` answers a pattern of
// form `pattern_form`: "?" matches any character, a blank included.
bool FormsMatch(std::string_view pattern_form, std::string_view name_form);

// Whether the on-disk `name` answers the program's `pattern` (with or without
// wildcards).
bool NameMatches(std::string_view pattern, std::string_view name);
// The same, for a name the program gave and parsed already.
bool NameMatches(const DosName& pattern, std::string_view name);

}  // namespace zw

#endif  // ZW_COMMON_DOS_NAMES_H_
