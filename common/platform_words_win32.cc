#include "platform_words.h"

namespace zw {

const PlatformWords& ThisPlatformWords() {
  static constexpr PlatformWords kWords = {
      .help_switch = "/?",
      .break_help =
          "Ctrl-C and Ctrl-Break (status 130), closing the console window,\n"
          "logoff and shutdown (status 143) break the run off (*Break*).",
      .lock_help =
          "Resource Monitor shows which process (CPU, Associated "
          "Handles, search for zandorel)",
      .directory = "folder",
      .mount = "drive",
      .root = "SYSTEM",
      // "The system cannot find the file specified", in the system's
      // language.
      .missing_file = "",
      .read_only = "the file is read-only; attrib -r {} makes it writable",
      // A folder's read-only attribute protects none of its files: the
      // programs never count a folder as read-only there.
      .read_only_directory = "the game folder is read-only",
      .quoting = Quoting::kCmd,
      // The system's words ("being used by another process") say who, not
      // what became of the file, nor what to do.
      .in_use =
          "another program has the file open, and it is left as it is: "
          "Resource Monitor shows which (CPU, Associated Handles, search for "
          "the file's name); run again once that program has closed it",
      .crlf_lines =
          "cmd's echo writes such lines (>{} echo the first line, then >>{} "
          "echo each further one)",
      .separator = '\\',
      // The console shows the bytes of its code page as letters (0x82 is
      // "é" in code page 437, 0x80 to 0x9F are "А" to "Я" in 866), and a
      // console of UTF-8 gets the C1 controls as two bytes.
      .c1_controls = false,
      .write_limit = ">limit.fil echo 30",
      .give_back_command = "",
      .give_back_where = "its Properties, Security, Advanced, Owner",
      .make_private =
          "icacls {} /inheritance:r /grant:r %USERNAME%:(OI)(CI)F "
          "SYSTEM:(OI)(CI)F Administrators:(OI)(CI)F",
      .take_folder =
          "make {user} its owner (its Properties, Security, Advanced, "
          "Owner)",
  };
  return kWords;
}

}  // namespace zw
