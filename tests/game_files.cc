/*
 * Builds the game's files as byte strings with CR LF line ends, fills a directory with a sample
 * game, and reads a directory into a Snapshot that maps each name to its bytes. TakeSnapshot
 * covers the current directory alone, while Everything also walks its folders and the ../kept
 * folder beside it. WithoutIdentities masks random names and per-file identities so that two runs'
 * snapshots can be compared. Differences, OldOrNew and PageBeforeBulletin report problems as
 * space-led phrases, and return "" when all is well; OldOrNew appends PageBeforeBulletin's result
 * to its own.
 */
#include "game_files.h"

#include <filesystem>
#include <optional>
#include <regex>

#include "testing.h"
#include "text_fields.h"

namespace zw::e2e {

namespace fs = std::filesystem;

std::string Record(std::string_view name, std::string_view date) {
  std::string r(name);
  // resize pads a short name with blanks and cuts a longer one to 20 bytes, so with a 10-byte date
  // every record is 30 bytes, the stride OldOrNew walks user.maz in.
  r.resize(20, ' ');
  return r + std::string(date);
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

std::string PlayerFile(std::string_view name, float level, float experience,
                       float days, std::string_view leading, bool marker) {
  std::vector<std::string> f;
  if (marker) f.push_back("*");
  f.push_back(std::string(leading));
  f.push_back(std::string(name));
  // Fields 1 and 2 are the leading number and the name, so this adds 17 number lines. Field 4 is
  // the level, 13 the experience, 19 the days, and all others are 99; for example, level 7 is the
  // second number line.
  for (int field = 3; field <= 19; ++field) {
    float v = field == 4    ? level
              : field == 13 ? experience
              : field == 19 ? days
                            : 99;
    f.push_back(NumberItem(v));
  }
  return Lines(f);
}

std::string FirstScoreFile() {
  std::vector<std::string> lines;
  // Eleven groups of four lines, then a twelfth whose last value is 1E+30: 48 lines in all.
  for (int i = 0; i < 11; ++i) {
    lines.insert(lines.end(), {"None", " 0 ", " 0 ", " 0 "});
  }
  lines.insert(lines.end(), {"None", " 0 ", " 0 ", " 1E+30 "});
  return Lines(lines);
}

void SetUpGame(const std::string& bulletin) {
  using testing::WriteFile;
  WriteFile("1.plr", PlayerFile("Aldric", 7, 15230, 41));
  WriteFile("2.plr", PlayerFile("Brynn", 5, 9875, 30));
  WriteFile("2_1.maz", "maze");
  WriteFile("2_2.maz", "maze");
  WriteFile("score.fil", FirstScoreFile());
  WriteFile("end.fil", Lines({"Aldric", "3", "9", "21", "x", "Y", "a", "b"}));
  WriteFile("score.txt", bulletin);
  WriteFile("score.ans", "old colour bulletin\r\n");
  WriteFile("daily.fil", Lines({"03-14-2024", " 12 ", " 42 ", " 3 "}));
  WriteFile("limit.fil", "30\r\n");
  std::string roster =
      Record("Aldric", "03-10-2024") + Record("Brynn", "01-01-2020");
  for (int slot = 3; slot <= 50; ++slot) roster += Record("None", "01-01-2024");
  WriteFile("user.maz", roster);
  WriteFile("user.bak", "previous backup");
}

Snapshot TakeSnapshot() {
  Snapshot s;
  for (const auto& e : fs::directory_iterator(".")) {
    std::string name = e.path().filename().string();
    // The link test comes first because is_regular_file follows links, so a link to a file would
    // otherwise be recorded as its target's bytes.
    if (e.is_symlink()) {
      s[name] = "link to " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      s[name] = testing::ReadFile(e.path());
    } else {
      s[name] = "special";
    }
  }
  return s;
}

void EnterGameBesideKept() {
  fs::create_directory("game");
  fs::create_directory("kept");
  fs::current_path("game");
}

Snapshot Everything() {
  Snapshot s;
  for (const auto& e : fs::recursive_directory_iterator(".")) {
    // lexically_relative drops the leading "./", so names come out as "2.plr", the same keys
    // TakeSnapshot uses.
    std::string name = e.path().lexically_relative(".").generic_string();
    s[name] = e.is_regular_file() ? testing::ReadFile(e.path()) : "special";
  }
  const fs::path kept = "../kept";
  if (fs::exists(kept)) {
    // The recursive iterator lists only what is inside kept, so the folder's own entry is added
    // here.
    s[kept.generic_string()] = "special";
    for (const auto& e : fs::recursive_directory_iterator(kept)) {
      std::string name = e.path().lexically_normal().generic_string();
      s[name] = e.is_regular_file() ? testing::ReadFile(e.path()) : "special";
    }
  }
  return s;
}

namespace {

// `name` with a made-up part after ".zw-r-" or ".zw-" as "*".
std::string WithoutRandomName(const std::string& path) {
  // The lookahead makes the match exactly 12 characters long, and $1 keeps "r-":
  // ".zw-r-ab12cd34ef56" becomes ".zw-r-*".
  static const std::regex random(R"(\.zw-(r-)?[a-z0-9]{12}(?![a-z0-9]))");
  return std::regex_replace(path, random, ".zw-$1*");
}

}  // namespace

Snapshot WithoutIdentities(const Snapshot& s) {
  // FILE SIZE VOLUME:ID:BORN OWNER:GROUP MODE TIME KIND
  static const std::regex line(
      R"(^(.* \d+) \d+:\d+:-?\d+ (\d+:\d+ [0-7]+) -?\d+\.\d{9} (file|link)\r$)",
      std::regex::multiline);
  Snapshot out;
  for (const auto& [path, bytes] : s) {
    std::string held = bytes;
    if (path.ends_with("removed.fil") || path.ends_with("restored.fil") ||
        path.ends_with("restoring.fil")) {
      // Each journal line keeps its path, size, owner:group, mode and kind, while volume:id:born
      // becomes V:I:B and the time becomes T.
      held = WithoutRandomName(
          std::regex_replace(held, line, "$1 V:I:B $2 T $3\r"));
    }
    // Keys are masked as well, so two names that differ only in their random part end up as one
    // entry.
    out[WithoutRandomName(path)] = held;
  }
  return out;
}

std::string Differences(const Snapshot& want, const Snapshot& got) {
  std::string out;
  for (const auto& [name, bytes] : want) {
    auto it = got.find(name);
    if (it == got.end()) {
      out += " missing:" + name;
    } else if (it->second != bytes) {
      out += " differs:" + name;
    }
  }
  for (const auto& [name, bytes] : got) {
    if (!want.count(name)) out += " extra:" + name;
  }
  return out;
}

std::string OldOrNew(const Snapshot& before, const Snapshot& clean,
                     const Snapshot& after,
                     const std::set<std::string>& in_place, bool leftovers) {
  std::string problems;
  auto old_of = [&](const std::string& name) {
    auto it = before.find(name);
    return it == before.end() ? std::string() : it->second;
  };
  auto new_of = [&](const std::string& name) {
    auto it = clean.find(name);
    return it == clean.end() ? std::string() : it->second;
  };
  for (const auto& [name, bytes] : after) {
    if (in_place.count(name)) continue;
    if (name.starts_with(".zw-")) {
      if (!leftovers) problems += " left " + name;
      continue;
    }
    bool old = before.count(name) && before.at(name) == bytes;
    bool made = clean.count(name) && clean.at(name) == bytes;
    // The roster passes when each full 30-byte record matches the old or the new record at that
    // offset, so a mix of old and new records holds. A size change is reported once, and a
    // trailing partial record is not compared.
    if (name == "user.maz" && before.count(name) && clean.count(name)) {
      if (bytes.size() != old_of(name).size()) problems += " user.maz size";
      for (size_t r = 0; r + 30 <= bytes.size(); r += 30) {
        std::string rec = bytes.substr(r, 30);
        if (rec != old_of(name).substr(r, 30) &&
            rec != new_of(name).substr(r, 30)) {
          problems += " record " + std::to_string(r / 30 + 1);
        }
      }
    } else if (!old && !made) {
      problems += " neither old nor new: " + name;
    }
  }
  for (const auto& [name, bytes] : before) {
    // A file counts as lost only when the clean run keeps it, so files the clean run deletes may
    // be gone.
    if (!after.count(name) && clean.count(name)) problems += " lost " + name;
  }
  return problems + PageBeforeBulletin(before, clean, after);
}

std::string PageBeforeBulletin(const Snapshot& before, const Snapshot& clean,
                               const Snapshot& after) {
  auto at = [](const Snapshot& s, const std::string& name) {
    auto it = s.find(name);
    return it == s.end() ? std::optional<std::string>() : it->second;
  };
  // Comparing optionals, two absent pages count as equal; new_page holds only when the clean run
  // changes score.htm and the faulty run already left that new page.
  bool new_page = at(clean, "score.htm") &&
                  at(after, "score.htm") == at(clean, "score.htm") &&
                  at(before, "score.htm") != at(clean, "score.htm");
  // In that case score.ans must already be the clean run's as well.
  if (new_page && at(after, "score.ans") != at(clean, "score.ans")) {
    return " score.htm is new before score.ans";
  }
  return "";
}

}  // namespace zw::e2e
