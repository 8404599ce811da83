/*
 * Checks and splits the file names that programs give, and builds the eleven-character form that
 * every match compares. ParseDosName rejects bad names by throwing Failure, ElevenCharForm makes
 * the fixed-width key, and NameMatches and FormsMatch compare forms, with IsValidShortName
 * deciding which on-disk names may take part at all.
 */
#include "dos_names.h"

#include <algorithm>

#include "failure.h"

namespace zw {
namespace {

// Rejected in any name; blank, ".", "*" and "?" pass here, and IsValidShortName rejects them
// separately for names on disk.
bool IsInvalidChar(unsigned char c) {
  if (c < 0x20) return true;
  switch (c) {
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|':
      return true;
    default:
      return false;
  }
}

// Only ASCII letters fold; bytes from 0x80 up stay as they are and compare exactly.
char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Writes one part of the eleven-character form at `out`, `width` wide (the
// rest stays blank).
void AddPart(char* out, std::string_view part, size_t width) {
  // Characters past `width` are dropped; for "1_*" the "*" at position 2 fills positions 2 to 7
  // with "?".
  for (size_t i = 0; i < part.size() && i < width; ++i) {
    if (part[i] == '*') {
      std::fill(out + i, out + width, '?');
      return;
    }
    out[i] = Upper(part[i]);
  }
}

}  // namespace

DosName ParseDosName(std::string_view text) {
  // Only trailing blanks are removed; leading ones stay part of the name.
  size_t end = text.find_last_not_of(' ');
  if (end == std::string_view::npos) Fail(kBadFileNameOrNumber);
  text = text.substr(0, end + 1);
  if (text.size() >= 2 && text[1] == ':') Fail(kDeviceUnavailable);
  DosName n;
  // The last "/" or "\" splits off the directory, which then uses "/" only and ends in one, so
  // "sub\x.txt" gives "sub/".
  size_t slash = text.find_last_of("/\\");
  if (slash != std::string_view::npos) {
    n.dir = std::string(text.substr(0, slash));
    for (char& c : n.dir) {
      if (c == '\\') c = '/';
    }
    n.dir += '/';
    text = text.substr(slash + 1);
  }
  // A name ending in a separator, such as "sub/", leaves no file name and fails here.
  if (text.empty() || text == "." || text == "..") Fail(kBadFileName);
  for (char c : text) {
    if (IsInvalidChar(static_cast<unsigned char>(c))) Fail(kBadFileName);
    if (c == '*' || c == '?') n.wildcard = true;
  }
  n.name = std::string(text);
  n.form = ElevenCharForm(n.name);
  return n;
}

std::string ElevenCharForm(std::string_view name) {
  std::string out(11, ' ');
  // The first dot splits base and extension; without a dot the extension stays blank.
  size_t dot = name.find('.');
  AddPart(out.data(), name.substr(0, dot), 8);
  if (dot != std::string_view::npos) {
    AddPart(out.data() + 8, name.substr(dot + 1), 3);
  }
  return out;
}

bool IsValidShortName(std::string_view name) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  // The base needs 1 to 8 characters and the extension at most 3, so ".x.txt" fails for its empty
  // base; a trailing dot with no extension also fails.
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  for (std::string_view part : {base, ext}) {
    for (char c : part) {
      unsigned char u = static_cast<unsigned char>(c);
      if (IsInvalidChar(u) || c == ' ' || c == '.' || c == '*' || c == '?' ||
          c == '/' || c == '\\') {
        return false;
      }
    }
  }
  return true;
}

// Compares position by position over the pattern's length, as ElevenCharForm makes both forms
// eleven long; "?.plr" against "17.plr" fails at position 1, where the pattern holds a blank and
// the name "7".
bool FormsMatch(std::string_view pattern_form, std::string_view name_form) {
  for (size_t i = 0; i < pattern_form.size(); ++i) {
    if (pattern_form[i] != '?' && pattern_form[i] != name_form[i]) return false;
  }
  return true;
}

bool NameMatches(std::string_view pattern, std::string_view name) {
  return IsValidShortName(name) &&
         FormsMatch(ElevenCharForm(pattern), ElevenCharForm(name));
}

bool NameMatches(const DosName& pattern, std::string_view name) {
  return IsValidShortName(name) &&
         FormsMatch(pattern.form, ElevenCharForm(name));
}

}  // namespace zw
