/*
 * Writes the two journal texts and reads them back. RemovalFileBytes and ParseRemovalFile are
 * inverses for this version's format. The parser also accepts the two earlier formats and records
 * which one it met in Removal::format. Each file line goes through ParseFileLine, which reads
 * fields from the end so that names keep their blanks. Removal keeps its lines in a vector and
 * looks them up through a name index: Add updates the index, KeepOnly drops it, and Index rebuilds
 * it on the next Find.
 */
#include "journal.h"

#include <algorithm>
#include <charconv>

#include "record_file.h"
#include "run_names.h"
#include "text_fields.h"

namespace zw::daily {
namespace {

constexpr std::string_view kRemoved = "Removed: ";
constexpr std::string_view kLastOn = " last on:";
constexpr std::string_view kDays = " # days:";
constexpr std::string_view kComplete = "complete";
constexpr std::string_view kAside = "aside ";

template <typename Number>
bool ReadNumber(std::string_view text, Number* n, int base = 10) {
  if (text.empty() || text[0] == '+') return false;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), *n, base);
  return ec == std::errc() && end == text.data() + text.size();
}

// "A:B" as two numbers.
template <typename Number>
bool ReadPair(std::string_view text, Number* a, Number* b) {
  size_t colon = text.find(':');
  return colon != std::string_view::npos &&
         ReadNumber(text.substr(0, colon), a) &&
         ReadNumber(text.substr(colon + 1), b);
}

// "VOLUME:ID:BORN".
bool ReadIdentity(std::string_view text, KeptFile* f) {
  // Splits at the last colon: "1:2:0" gives the pair "1:2" and born 0, while "1:2" leaves "1",
  // which has no colon and fails.
  size_t colon = text.rfind(':');
  return colon != std::string_view::npos &&
         ReadPair(text.substr(0, colon), &f->volume, &f->id) &&
         ReadNumber(text.substr(colon + 1), &f->born);
}

constexpr int64_t kBillion = 1000000000;

// Rounds the seconds toward minus infinity so the fraction stays in 0..999999999 and always has
// nine digits: -1500000000 gives -2 and 500000000, written "-2.500000000".
std::string TimeText(int64_t nanoseconds) {
  int64_t seconds = nanoseconds / kBillion;
  int64_t rest = nanoseconds % kBillion;
  if (rest < 0) {
    rest += kBillion;
    --seconds;
  }
  std::string fraction = std::to_string(rest);
  return std::to_string(seconds) + "." + std::string(9 - fraction.size(), '0') +
         fraction;
}

bool ReadTime(std::string_view text, int64_t* nanoseconds) {
  size_t dot = text.find('.');
  int64_t seconds = 0, rest = 0;
  // Exactly nine digits must follow the dot, so "1.5" is refused, and only the seconds may carry a
  // minus.
  if (dot == std::string_view::npos || text.size() - dot != 10 ||
      !ReadNumber(text.substr(0, dot), &seconds) ||
      !ReadNumber(text.substr(dot + 1), &rest) || text[dot + 1] == '-') {
    return false;
  }
  *nanoseconds = seconds * kBillion + rest;
  return true;
}

std::string ModeText(uint32_t mode) {
  char text[8];
  auto [end, ec] = std::to_chars(text, text + sizeof text, mode, 8);
  std::string octal(text, end);
  // Pads the octal to at least four digits: 0644 is written "0644" and 06777 "6777".
  return std::string(octal.size() < 4 ? 4 - octal.size() : 0, '0') + octal;
}

// A file line of either format.
std::optional<KeptFile> ParseFileLine(std::string_view line,
                                      Removal::Format* format) {
  std::vector<std::string_view> fields;
  std::string_view rest = line;
  // From the end: the fields after the name hold no blanks.
  for (int i = 0; i < 6; ++i) {
    size_t blank = rest.rfind(' ');
    if (blank == std::string_view::npos || blank == 0) break;
    fields.push_back(rest.substr(blank + 1));
    rest = rest.substr(0, blank);
  }
  KeptFile f;
  // A six-field line whose KIND is neither file nor link falls through to the "FILE SIZE" form,
  // but a line with a known KIND and a bad field is refused outright.
  if (fields.size() == 6 && (fields[0] == "file" || fields[0] == "link")) {
    f.name = std::string(rest);
    f.identified = true;
    f.link = fields[0] == "link";
    if (!ReadTime(fields[1], &f.modified) ||
        !ReadNumber(fields[2], &f.mode, 8) ||
        !ReadPair(fields[3], &f.owner, &f.group) ||
        !ReadIdentity(fields[4], &f) || !ReadNumber(fields[5], &f.size)) {
      return std::nullopt;
    }
    return f;
  }
  // An earlier version's "FILE SIZE".
  size_t blank = line.rfind(' ');
  if (blank == std::string_view::npos || blank == 0 ||
      !ReadNumber(line.substr(blank + 1), &f.size)) {
    return std::nullopt;
  }
  f.name = std::string(line.substr(0, blank));
  *format = Removal::Format::kSized;
  return f;
}

}  // namespace

KeptFile Journaled(const std::string& name, const Entry& entry) {
  KeptFile f;
  f.name = name;
  f.size = entry.size;
  f.identified = true;
  f.volume = entry.volume;
  f.id = entry.id;
  f.born = entry.born;
  f.owner = entry.owner;
  f.group = entry.group;
  f.mode = entry.mode;
  f.modified = entry.modified;
  f.link = entry.kind == FileKind::kLink;
  return f;
}

Entry AsEntry(const KeptFile& file) {
  Entry e;
  e.kind = file.link ? FileKind::kLink : FileKind::kRegular;
  e.size = file.size;
  e.volume = file.volume;
  e.id = file.id;
  e.born = file.born;
  e.owner = file.owner;
  e.group = file.group;
  e.mode = file.mode;
  e.modified = file.modified;
  return e;
}

void Removal::Index() const {
  // The index counts as current while it holds as many names as there are files. Add keeps that
  // true and KeepOnly empties the index, so the first Find after KeepOnly rebuilds it.
  if (index_.size() == files.size()) return;
  index_.clear();
  for (size_t i = 0; i < files.size(); ++i) index_[files[i].name] = i;
}

KeptFile* Removal::Find(std::string_view name) {
  Index();
  auto at = index_.find(std::string(name));
  return at == index_.end() ? nullptr : &files[at->second];
}

const KeptFile* Removal::Find(std::string_view name) const {
  // The index is mutable, so the const Find can share the other's lookup; it returns the line
  // without changing it.
  return const_cast<Removal*>(this)->Find(name);
}

void Removal::Add(KeptFile file) {
  // A line of the same name is overwritten where it stands, which keeps the files' order.
  if (KeptFile* there = Find(file.name)) {
    *there = std::move(file);
    return;
  }
  index_[file.name] = files.size();
  files.push_back(std::move(file));
}

void Removal::KeepOnly(const std::function<bool(const KeptFile&)>& keep) {
  std::erase_if(files, [&](const KeptFile& f) { return !keep(f); });
  index_.clear();
}

std::string RemovalFileBytes(const Removal& removal) {
  std::string bytes = removal.line + "\r\n";
  bytes.append(removal.record.view());
  bytes += "\r\n";
  for (const KeptFile& f : removal.files) {
    // A line from an earlier version, which is not identified, is written back as "FILE SIZE", so
    // a kSized journal is rewritten as it was read.
    bytes += f.name + " " + std::to_string(f.size);
    if (f.identified) {
      bytes += " " + std::to_string(f.volume) + ":" + std::to_string(f.id) +
               ":" + std::to_string(f.born) + " " + std::to_string(f.owner) +
               ":" + std::to_string(f.group) + " " + ModeText(f.mode) + " " +
               TimeText(f.modified) + (f.link ? " link" : " file");
    }
    bytes += "\r\n";
  }
  if (!removal.aside.empty()) {
    bytes += std::string(kAside) + removal.aside + "\r\n";
  }
  if (removal.complete) bytes += std::string(kComplete) + "\r\n";
  return bytes;
}

std::optional<Removal> ParseRemovalFile(std::string_view bytes) {
  // The line holds the name and date fields at fixed places, whatever
  // bytes the name has; only the days' number item ends it.
  constexpr size_t kName = kRemoved.size();
  // The line's fields sit at fixed offsets: the name takes kNameWidth bytes after "Removed: ", the
  // date takes the rest of the record's bytes after " last on:", and the days' number starts at
  // kNumber.
  constexpr size_t kDate = kName + kNameWidth + kLastOn.size();
  constexpr size_t kNumber =
      kDate + (kRecordLength - kNameWidth) + kDays.size();
  if (bytes.size() < kNumber || !bytes.starts_with(kRemoved) ||
      bytes.substr(kName + kNameWidth, kLastOn.size()) != kLastOn ||
      bytes.substr(kNumber - kDays.size(), kDays.size()) != kDays) {
    return std::nullopt;
  }
  // The search for the line end starts after the fixed fields, so a CR LF inside the name cannot
  // end the line early.
  size_t end = bytes.find("\r\n", kNumber);
  if (end == std::string_view::npos) return std::nullopt;
  Removal r;
  r.line = std::string(bytes.substr(0, end));
  std::string_view rest = bytes.substr(end + 2);
  if (rest.size() < kRecordLength + 2 ||
      rest.substr(kRecordLength, 2) != "\r\n") {
    return std::nullopt;
  }
  std::copy_n(rest.begin(), kRecordLength, r.record.bytes.begin());
  // The line's name and date must equal the record's own bytes, so a line paired with another
  // player's record is refused, and so is a vacant record.
  if (bytes.substr(kName, kNameWidth) !=
          r.record.view().substr(0, kNameWidth) ||
      bytes.substr(kDate, kRecordLength - kNameWidth) !=
          r.record.view().substr(kNameWidth) ||
      IsVacant(r.record)) {
    return std::nullopt;
  }
  rest.remove_prefix(kRecordLength + 2);
  // Nothing after the record means the earliest format; sized file lines can still turn kJournal
  // into kSized.
  r.format =
      rest.empty() ? Removal::Format::kUnlisted : Removal::Format::kJournal;
  while (!rest.empty()) {
    size_t eol = rest.find("\r\n");
    // A line after "complete", or a line without its CR LF, makes the whole file unreadable.
    if (eol == std::string_view::npos || r.complete) return std::nullopt;
    std::string_view line = rest.substr(0, eol);
    rest.remove_prefix(eol + 2);
    if (line == kComplete) {
      r.complete = true;
    } else if (line.starts_with(kAside) &&
               IsRunName(line.substr(kAside.size())) && r.aside.empty()) {
      r.aside = std::string(line.substr(kAside.size()));
    } else if (std::optional<KeptFile> f = ParseFileLine(line, &r.format)) {
      // Checked before Add, which would otherwise replace the earlier line of the same name
      // without notice.
      if (r.Find(f->name) != nullptr) return std::nullopt;
      r.Add(std::move(*f));
    } else {
      return std::nullopt;
    }
  }
  // Only this version's journal is ever complete.
  if (r.complete &&
      (r.format != Removal::Format::kJournal ||
       std::any_of(r.files.begin(), r.files.end(),
                   [](const KeptFile& f) { return !f.identified; }))) {
    return std::nullopt;
  }
  return r;
}

std::string RestoringFileBytes(const RestoreJournal& journal) {
  std::string bytes;
  for (const Staged& f : journal.files) {
    // The name comes first, then the staged name and HOW, so the parser can take the last two
    // blank-separated fields and keep the name whole.
    bytes +=
        f.name + " " + f.staged + (f.copied ? " copied" : " linked") + "\r\n";
  }
  if (!journal.aside.empty()) {
    bytes += std::string(kAside) + journal.aside + "\r\n";
  }
  return bytes;
}

std::optional<RestoreJournal> ParseRestoringFile(std::string_view bytes) {
  RestoreJournal journal;
  while (!bytes.empty()) {
    size_t eol = bytes.find("\r\n");
    // The aside line must be the last line: any line after it refuses the file.
    if (eol == std::string_view::npos || !journal.aside.empty()) {
      return std::nullopt;
    }
    std::string_view line = bytes.substr(0, eol);
    bytes.remove_prefix(eol + 2);
    if (line.starts_with(kAside) && IsRunName(line.substr(kAside.size()))) {
      journal.aside = std::string(line.substr(kAside.size()));
      continue;
    }
    size_t how = line.rfind(' ');
    if (how == std::string_view::npos || how == 0) return std::nullopt;
    // The staged name is the field between the last two blanks: for "2_1 x.maz .zw-r-0123456789ab
    // copied" the name is "2_1 x.maz".
    size_t staged = line.rfind(' ', how - 1);
    if (staged == std::string_view::npos || staged == 0) return std::nullopt;
    Staged f;
    f.name = std::string(line.substr(0, staged));
    f.staged = std::string(line.substr(staged + 1, how - staged - 1));
    std::string_view word = line.substr(how + 1);
    if ((word != "linked" && word != "copied") ||
        !f.staged.starts_with(kStagedPrefix)) {
      return std::nullopt;
    }
    f.copied = word == "copied";
    journal.files.push_back(std::move(f));
  }
  return journal;
}

}  // namespace zw::daily
