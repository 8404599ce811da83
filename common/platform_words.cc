/*
 * Puts text into a platform's words from a PlatformWords table. InTerms replaces placeholders,
 * CommandWord quotes one word for the platform's command line, and CommandWith puts that quoted
 * word in place of each "{}" of a command.
 */
#include "platform_words.h"

namespace zw {

std::string InTerms(std::string_view text, const PlatformWords& words) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // After a match, i skips that placeholder's exact length: 11 for "{directory}", 7, 6 and 3
    // below. Any other brace is copied as an ordinary character.
    if (text.substr(i).starts_with("{directory}")) {
      out += words.directory;
      i += 11;
    } else if (text.substr(i).starts_with("{mount}")) {
      out += words.mount;
      i += 7;
    } else if (text.substr(i).starts_with("{root}")) {
      out += words.root;
      i += 6;
    } else if (text.substr(i).starts_with("{/}")) {
      out += words.separator;
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string CommandWord(std::string_view word, const PlatformWords& words) {
  if (words.quoting == Quoting::kCmd) {
    // cmd takes a name with a blank or one of its own characters in
    // quotes.
    if (word.find_first_of(" &()[]{}^=;!'+,`~%") == std::string_view::npos) {
      return std::string(word);
    }
    return "\"" + std::string(word) + "\"";
  }
  // An empty word is never plain, so the shell form gives '' and the argument stays visible. A
  // quote is closed, escaped and reopened: it's becomes 'it'\''s'.
  bool plain = !word.empty() &&
               word.find_first_not_of(
                   "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn"
                   "opqrstuvwxyz0123456789/._-+:,@%") == std::string_view::npos;
  if (plain) return std::string(word);
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? "'\\''" : std::string(1, c);
  return quoted + "'";
}

std::string CommandWith(std::string_view command, std::string_view word,
                        const PlatformWords& words) {
  std::string text(command);
  std::string typed = CommandWord(word, words);
  for (size_t at = text.find("{}"); at != std::string::npos;
       at = text.find("{}", at + typed.size())) {
    text.replace(at, 2, typed);
  }
  return text;
}

}  // namespace zw
