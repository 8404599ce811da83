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
      // "The system cannot find the file specified", in the system's
      // language.
      .missing_file = "",
      .write_limit = ">limit.fil echo 30",
      .give_back_command = "",
      .give_back_where = "its Properties, Security, Advanced, Owner",
  };
  return kWords;
}

}  // namespace zw
