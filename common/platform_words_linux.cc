/*
 * Holds the Linux table of PlatformWords. It is a function-local static constexpr, so every call
 * returns the same object, built at compile time. Its "{}" commands are filled by CommandWith with
 * shell quoting, and an empty field means the program leaves that part out.
 */
#include "platform_words.h"

namespace zw {

const PlatformWords& ThisPlatformWords() {
  static constexpr PlatformWords kWords = {
      .help_switch = "",
      .break_help =
          "SIGINT and SIGTERM break the run off (*Break*, status 130 or 143).",
      .lock_help = "lslocks or fuser -v . shows which process",
      .directory = "directory",
      .mount = "mount",
      .root = "root",
      .missing_file = "no such file",
      .read_only = "the file is read-only; chmod u+w {} makes it writable",
      .read_only_directory =
          "the game directory is read-only; chmod u+w {} makes it writable",
      .quoting = Quoting::kShell,
      .in_use = "",
      .crlf_lines = "sed -i 's/\\r*$/\\r/' {} makes them so",
      .separator = '/',
      .c1_controls = true,
      .write_limit = "printf '30\\r\\n' > limit.fil",
      .give_back_command = "chown",
      .give_back_where = "",
      .make_private = "chmod 0700 {}",
      .take_folder = "give it to {user} as root: chown {user}: {}",
  };
  return kWords;
}

}  // namespace zw
