// What the programs say that differs from one platform to another: the
// words only, one small table per platform (platform_words_linux.cc,
// platform_words_win32.cc), chosen by the build as the seam is. The system's
// own words for an error come from the seam (Os::ErrorText).
#ifndef ZW_COMMON_PLATFORM_WORDS_H_
#define ZW_COMMON_PLATFORM_WORDS_H_

#include <string>
#include <string_view>

namespace zw {

// How the platform's command line takes a word that holds a blank or one
// of its own characters.
enum class Quoting {
  kShell,  // in single quotes, each ' written as '\''
  kCmd,    // in double quotes
};

struct PlatformWords {
  // A further way to ask for the help ("/?"), or empty.
  std::string_view help_switch;
  // How the help names the ways to break a run off, as a sentence.
  std::string_view break_help;
  // How to find the process that holds the lock of the game directory.
  std::string_view lock_help;
  // What the system calls a place that holds files ("directory",
  // "folder"), and one file system as the programs see it ("mount",
  // "drive").
  std::string_view directory;
  std::string_view mount;
  // Who owns what the system itself keeps ("root", "SYSTEM").
  std::string_view root;
  // The words for a game file that is not there, before the directory the
  // run looked in; empty: the system's own words for it.
  std::string_view missing_file;
  // The words for a read-only file the programs will not change; "{}"
  // stands for the file as the operator types it in a command.
  std::string_view read_only;
  // The same for a game directory the programs count as read-only (on
  // Linux its owner write bit is clear); "{}" stands for the directory.
  std::string_view read_only_directory;
  // How a word of a command is quoted.
  Quoting quoting;
  // Said after the system's words for a file that another program holds
  // open (a sharing violation), or empty.
  std::string_view in_use;
  // How to make every line of the file "{}" end with CR LF, as a command.
  std::string_view crlf_lines;
  // How paths are written: the character between their names.
  char separator;
  // Whether the bytes 0x80 to 0x9F may drive what shows them (a terminal
  // can take 0x9B for the start of a control sequence), rather than be
  // letters of the code page shown.
  bool c1_controls;
  // How to write the idle limit plainly into limit.fil, as a command.
  std::string_view write_limit;
  // How the system's own user (root) gives a file back to another user:
  // a command taking the user and the file ("chown"), or empty when the
  // words below say it.
  std::string_view give_back_command;
  // Otherwise, where to give a file another owner.
  std::string_view give_back_where;
  // The command that makes the folder "{}" the running user's alone.
  std::string_view make_private;
  // How a folder of another user becomes the running user's: a sentence
  // whose "{user}" is the user of the run and "{}" the folder.
  std::string_view take_folder;
};

// The words of the platform this program runs on.
const PlatformWords& ThisPlatformWords();

// `text` in the platform's terms: "{directory}", "{mount}" and "{root}" become
// its words, "{/}" its separator.
std::string InTerms(std::string_view text, const PlatformWords& words);

// `word` as the platform's command line takes it: unchanged when it needs
// no quotes.
std::string CommandWord(std::string_view word, const PlatformWords& words);

// `command`, whose "{}" stands for one word, with `word` in its place as
// the command line takes it.
std::string CommandWith(std::string_view command, std::string_view word,
                        const PlatformWords& words);

}  // namespace zw

#endif  // ZW_COMMON_PLATFORM_WORDS_H_
