/*
 * Tests the shared entry point and its reports against fake OS objects. FailureReport is checked
 * for its text before and after the session steps and checks; FailureLine for how it cleans and
 * quotes names and reasons in each platform's words; Main for exit statuses, the lock on the game
 * directory, breaks, help, usage errors, options with a value and plain flags. MainWith calls the
 * Main that takes the arguments as a vector, with a run that does nothing and this platform's
 * words as defaults. Tests that touch files run in a ScopedTempDir, so relative names land in a
 * fresh directory.
 */
#include "program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "failure.h"
#include "testing.h"

namespace zw {
namespace {

// Aggregate initialization by field order gives name, summary, help and keyboard_check. kScore and
// kDaily watch breaks and kAnsi does not; only kDaily also takes --dry-run.
const Program kScore = {"zwscore", "Builds it.", "Run it.\n", true};
const Program kAnsi = {"zwansi", "Turns it.", "Run it.\n", false};
const Program kDaily = {"zwdaily", "Draws.", "Run it.\n", true, true};

// A console that may be broken, and that has every letter (UTF-8).
class PlatformOs : public testing::FakeOs {
 public:
  // A negative errno stands for a write the system refused. With console_broken set, every write
  // fails with -EIO, which Main must turn into a failure status.
  int ConsoleWrite(std::string_view b) override {
    return console_broken ? -EIO : FakeOs::ConsoleWrite(b);
  }
  // Text passes through unchanged, so the expected lines hold their bytes as given and only the
  // cleaning done by FailureLine or Main shows in them.
  std::string ConsoleText(std::string_view text) override {
    return std::string(text);
  }
  bool console_broken = false;
};

// The words of Linux and of Windows, as far as a line on standard error
// shows them.
PlatformWords LinuxLike() {
  // Starts from this platform's words and overrides only those that a line on standard error
  // depends on, so the expectations hold on any platform the test runs on.
  PlatformWords words = ThisPlatformWords();
  words.read_only = "the file is read-only; chmod u+w {} makes it writable";
  words.read_only_directory =
      "the game directory is read-only; chmod u+w {} makes it writable";
  words.quoting = Quoting::kShell;
  // With in_use empty, nothing follows the system's text for EBUSY, as the LinuxLike "held open"
  // case shows.
  words.in_use = "";
  words.separator = '/';
  // With c1_controls true, bytes 0x80 to 0x9F are shown as '?'; the code page case turns 0x82 into
  // '?'.
  words.c1_controls = true;
  return words;
}
PlatformWords WindowsLike() {
  PlatformWords words = ThisPlatformWords();
  words.read_only = "the file is read-only; attrib -r {} makes it writable";
  words.quoting = Quoting::kCmd;
  words.in_use = "another program has the file open";
  words.separator = '\\';
  // With c1_controls false, byte 0x82 passes through as a letter of the console's code page.
  words.c1_controls = false;
  return words;
}

// The words of a platform with a help switch of its own, or none.
PlatformWords WordsWith(std::string_view help_switch) {
  // With help_switch empty, the usage line names no switch beyond --help, and "/?" is refused as
  // an argument.
  PlatformWords words = ThisPlatformWords();
  words.help_switch = help_switch;
  // break_help ends the --help text only for a program with keyboard_check, as kScoreHelp and the
  // zwansi help show.
  words.break_help = "Ctrl-C breaks it off.";
  return words;
}

// The defaults let a test give only the program, the arguments and the OS; a lambda without
// captures converts to the function pointer that Main takes.
int MainWith(
    const Program& program, std::vector<std::string> args, Os& os,
    void (*run)(Run&) = [](zw::Run&) {},
    const PlatformWords& words = ThisPlatformWords()) {
  return Main(program, args, os, run, words);
}

TEST(FailureReport, Text) {
  testing::FakeOs os;
  Session session(os, true);
  // Before any Step the session has no line: the report says "No line number" and the address is
  // 0000:0000.
  EXPECT_EQ(FailureReport(kScore, session, kFileNotFound),
            "\nFile not found in No line number in module ZWSCORE  at address "
            "0000:0000\n");
  session.Step(4);
  session.Check();
  session.Check();
  EXPECT_EQ(
      FailureReport(kScore, session, kFileNotFound),
      "\nFile not found in line 4 of module ZWSCORE  at address 0004:0002\n");
  // The module name is upper-cased and padded, "ZWANSI" with three blanks and "ZWSCORE" with two.
  // kAnsi has no keyboard check, so its report names no line even though the session has stepped.
  EXPECT_EQ(
      FailureReport(kAnsi, session, kInputPastEndOfFile),
      "\nInput past end of file in module ZWANSI   at address 0004:0002\n");
  // FailureMessage gives the message alone, without the surrounding report.
  EXPECT_EQ(FailureMessage(kDiskFull), "Disk full");
  EXPECT_EQ(FailureMessage(kPathFileAccessError), "Path/File access error");
}

// The file name and the reason are cleaned alike: ESC, BEL, CR, DEL and C1 bytes, raw or UTF-8
// encoded, each become one '?', while multibyte UTF-8 letters stay.
TEST(FailureLine, NamesFromTheGameNeverSpeakToTheTerminal) {
  PlatformOs os;
  struct Case {
    std::string file, reason, line;
  };
  // Multibyte UTF-8 letters that must reach the line unchanged.
  const std::string kCyrillic = "\xd0\x98\xd0\xb3\xd1\x80\xd0\xbe";
  for (const Case& c : std::vector<Case>{
           // A roster name with an escape sequence, a CP437 name with C1
           // bytes, C1 controls in UTF-8; letters of any script stay.
           {"user.maz", "slot 4 is not vacant: \x1b]2;owned\x07 holds it",
            "zwdaily: user.maz: slot 4 is not vacant: ?]2;owned? holds it"},
           {"\x80\x9b"
            "4.plr",
            "x", "zwdaily: ??4.plr: x"},
           {"kept/" + kCyrillic + "/4\r", "no such folder \xc2\x9b\x7f",
            "zwdaily: kept/" + kCyrillic + "/4?: no such folder ??"},
       }) {
    // LinuxLike's '/' separator leaves the paths as given; only the cleaning shows.
    EXPECT_EQ(
        FailureLine(kDaily, Failure{kPathFileAccessError, c.file, c.reason}, os,
                    LinuxLike()),
        c.line);
  }
}

TEST(FailureLine, InThePlatformsOwnTerms) {
  PlatformOs os;
  // The system's words for a file another program holds open, as the start
  // of a line.
  std::string busy = os.ErrorText(-EBUSY);
  if (busy.ends_with('.')) busy.pop_back();
  struct Case {
    const char* what;
    PlatformWords words;
    Failure failure;
    std::string line;
  };
  // The fourth Failure field holds a negated errno and a fifth set to true marks the read-only
  // cases. The Linux-like cases quote for the shell: a name with a blank and an apostrophe is
  // single-quoted, with the apostrophe written as '\''. "." is shown as the working directory and
  // takes the read_only_directory words. The Windows-like cases turn '/' into '\\' both in the
  // name and in the command, and a name with a blank goes into double quotes.
  for (const Case& c : std::vector<Case>{
           {"read-only", LinuxLike(),
            Failure{kPathFileAccessError, "kept/2024-03-15/2/2.plr", "", 0,
                    true},
            "zwdaily: kept/2024-03-15/2/2.plr: the file is read-only; chmod "
            "u+w kept/2024-03-15/2/2.plr makes it writable"},
           {"read-only, a blank and a quote", LinuxLike(),
            Failure{kPathFileAccessError, "Bob's file", "", 0, true},
            "zwdaily: Bob's file: the file is read-only; chmod u+w 'Bob'\\''s "
            "file' makes it writable"},
           // The game directory itself, by its path.
           {"a read-only game directory", LinuxLike(),
            Failure{kPathFileAccessError, ".", "", 0, true},
            "zwdaily: " + os.WorkingDirectory() +
                ": the game directory is read-only; chmod u+w " +
                CommandWord(os.WorkingDirectory(), LinuxLike()) +
                " makes it writable"},
           // The command that makes it writable, as typed in the game
           // directory; a name with a blank in quotes.
           {"read-only", WindowsLike(),
            Failure{kPathFileAccessError, "kept/2024-03-15/2/2.plr", "", 0,
                    true},
            "zwdaily: kept\\2024-03-15\\2\\2.plr: the file is read-only; "
            "attrib -r kept\\2024-03-15\\2\\2.plr makes it writable"},
           {"read-only, a blank", WindowsLike(),
            Failure{kPathFileAccessError, "D:/BBS/Old players/1.plr", "", 0,
                    true},
            "zwdaily: D:\\BBS\\Old players\\1.plr: the file is read-only; "
            "attrib -r \"D:\\BBS\\Old players\\1.plr\" makes it writable"},
           {"held open", LinuxLike(),
            Failure{kPermissionDenied, "score.txt", "", -EBUSY},
            "zwdaily: score.txt: " + os.ErrorText(-EBUSY)},
           {"held open", WindowsLike(),
            Failure{kPermissionDenied, "score.txt", "", -EBUSY},
            "zwdaily: score.txt: " + busy +
                "; another program has the file open"},
           // 0x82 is a letter of the console's code page on Windows ("é"
           // in 437), a C1 control for a terminal elsewhere.
           {"code page", LinuxLike(),
            Failure{kPathFileAccessError, "Caf\x82/1.plr", "Caf\x82", 0},
            "zwdaily: Caf?/1.plr: Caf?"},
           {"code page", WindowsLike(),
            Failure{kPathFileAccessError, "Caf\x82/1.plr", "Caf\x82", 0},
            "zwdaily: Caf\x82\\1.plr: Caf\x82"},
       }) {
    // The what label tells which case failed.
    EXPECT_EQ(FailureLine(kDaily, c.failure, os, c.words), c.line) << c.what;
  }
}

TEST(Main, EndsAFailedRunWith255AndClosesFiles) {
  testing::ScopedTempDir dir;
  testing::FakeOs os;
  int status = MainWith(kScore, {}, os, [](zw::Run& r) {
    r.session.Step(3);
    r.files.OpenForWriting("out.txt", 1);
    r.files.WriteTextLine(1, "kept");
    r.files.OpenForReading("missing.txt", 2);
  });
  // A failure puts the report on the console and one line on standard error, and the status is
  // 255.
  EXPECT_EQ(status, kExitFailure);
  EXPECT_EQ(
      os.console,
      "\nFile not found in line 3 of module ZWSCORE  at address 0003:0003\n");
  // In the platform's words, with the directory the run looked in, which
  // holds no game file: the run is in the wrong place.
  std::string missing(ThisPlatformWords().missing_file);
  // With no missing_file words of its own, the platform's line uses the system's text for ENOENT,
  // without its period.
  if (missing.empty()) missing = os.ErrorText(-ENOENT);
  if (missing.ends_with('.')) missing.pop_back();
  // The wrong-place hint follows the directory only while that directory holds no game file.
  const std::string kWrongPlace =
      InTerms(", which holds no game file: run it in the game {directory}",
              ThisPlatformWords());
  EXPECT_EQ(os.errors, "zwscore: missing.txt: " + missing + " in " +
                           os.WorkingDirectory() + kWrongPlace + "\n");
  // WorkingDirectory names the directory the run is in, here the fresh temporary one.
  EXPECT_NE(os.WorkingDirectory().find(
                std::filesystem::current_path().filename().string()),
            std::string::npos);
  // A file written before the failure is closed on the way out, so its line reaches the disk,
  // ending in CR LF.
  EXPECT_EQ(testing::ReadFile("out.txt"), "kept\r\n");
  // With a game file there (a player file), the directory is a game
  // directory.
  testing::WriteFile("7.plr", "");
  os.errors.clear();
  EXPECT_EQ(MainWith(kScore, {}, os,
                     [](zw::Run& r) { r.files.OpenForReading("x.fil", 1); }),
            kExitFailure);
  EXPECT_EQ(os.errors, "zwscore: x.fil: " + missing + " in " +
                           os.WorkingDirectory() + "\n");

  // Another run holds the game directory: nothing is touched.
  os.console.clear();
  os.errors.clear();
  // The fake's lock of the game directory now fails as when another run holds it. The run is never
  // called, and the report names no line.
  os.lock_result = -EWOULDBLOCK;
  EXPECT_EQ(MainWith(kScore, {}, os, [](zw::Run&) { FAIL(); }), kExitFailure);
  EXPECT_EQ(os.console,
            "\nPermission denied in No line number in module ZWSCORE  at "
            "address 0000:0000\n");
  // The line names the platform's lock_help words between the two InTerms parts.
  EXPECT_EQ(os.errors,
            InTerms("zwscore: another run holds the game {directory} (",
                    ThisPlatformWords()) +
                std::string(ThisPlatformWords().lock_help) +
                InTerms("; any user who may open the {directory} can hold "
                        "it)\n",
                        ThisPlatformWords()));
}

// Each case runs in a fresh directory with a fresh PlatformOs. The run must never be reached,
// because help, version and usage errors all end Main before it.
TEST(Main, TheCommandLineThroughTheSeam) {
  struct Case {
    const Program& program;
    std::vector<std::string> args;
    std::string help_switch;
    int status;
    std::string console;  // its start
    std::string errors;
  };
  // The whole --help text: usage, summary, a blank line, help, the exit statuses, then break_help.
  const std::string kScoreHelp =
      "Usage: zwscore [--help | --version]\nBuilds it.\n\nRun it.\nExit "
      "status: 0 done, 2 bad usage, 255 failure report.\nCtrl-C breaks it "
      "off.\n";
  // "/?" is taken and listed in the usage only where the platform's help_switch is "/?"; elsewhere
  // it is refused with status 2. --help takes no other argument. The first unknown argument is the
  // one named. ESC in an argument becomes '?' while the letters stay.
  for (const Case& c : std::vector<Case>{
           {kScore, {"--help"}, "", 0, kScoreHelp, ""},
           {kScore,
            {"/?"},
            "/?",
            0,
            "Usage: zwscore [--help | /? | --version]",
            ""},
           // zwansi has no break to speak of.
           {kAnsi,
            {"--help"},
            "",
            0,
            "Usage: zwansi [--help | --version]\nTurns it.\n\nRun it.\nExit "
            "status: 0 done, 2 bad usage, 255 failure report.\n",
            ""},
           {kDaily, {"--version"}, "", 0, "zwdaily ", ""},
           {kScore,
            {"/?"},
            "",
            2,
            "",
            "zwscore: unexpected argument '/?'; usage: zwscore [--help | "
            "--version]\n"},
           {kScore,
            {"--help", "extra"},
            "",
            2,
            "",
            "zwscore: unexpected argument 'extra'; usage: zwscore [--help | "
            "--version]\n"},
           {kDaily,
            {"-n", "--bogus"},
            "/?",
            2,
            "",
            "zwdaily: unexpected argument '--bogus'; usage: zwdaily "
            "[--dry-run | -n | --help | /? | --version]\n"},
           // Letters of any script, as the console shows them; no control
           // reaches it.
           {kScore,
            {"\xd0\x98\xd0\xb3\xd1\x80\xd0\xbe\x1b[2J"},
            "",
            2,
            "",
            "zwscore: unexpected argument "
            "'\xd0\x98\xd0\xb3\xd1\x80\xd0\xbe?[2J'; "
            "usage: zwscore [--help | --version]\n"},
       }) {
    testing::ScopedTempDir dir;
    PlatformOs os;
    std::string what = c.args[0] + " " + c.help_switch;
    EXPECT_EQ(MainWith(
                  c.program, c.args, os, [](zw::Run&) { FAIL(); },
                  WordsWith(c.help_switch)),
              c.status)
        << what;
    EXPECT_TRUE(os.console.starts_with(c.console)) << what << os.console;
    // Only the zwscore --help cases are compared whole; the others check the start only, since
    // --version prints more after the name.
    if (c.program.name == std::string("zwscore") && c.args[0] == "--help") {
      EXPECT_EQ(os.console, c.console);
    }
    EXPECT_EQ(os.errors, c.errors) << what;
    // A command line that ends before the run sets up no watch for breaks.
    EXPECT_FALSE(os.watching_breaks) << what;
  }
  // Help that cannot reach the console is a failure.
  PlatformOs broken;
  // When help or version cannot be written to the console, the status is 255.
  broken.console_broken = true;
  EXPECT_EQ(MainWith(
                kScore, {"--help"}, broken, [](zw::Run&) {}, WordsWith("")),
            kExitFailure);
  EXPECT_EQ(MainWith(kScore, {"--version"}, broken), kExitFailure);
}

TEST(Main, ABreakEndsTheRunByItsSignal) {
  testing::ScopedTempDir dir;
  testing::FakeOs os;
  int status = MainWith(kScore, {}, os, [](zw::Run& r) {
    r.files.OpenForWriting("out.txt", 1);
    r.files.WriteTextLine(1, "kept");
    // Setting a pending break makes the next file call, Exists, break the run off, so the line
    // after it is never reached.
    static_cast<testing::FakeOs&>(r.session.os()).pending_break = kSigTerm;
    r.files.Exists("x");
    ADD_FAILURE() << "the run went on";
  });
  EXPECT_TRUE(os.watching_breaks);
  // The fake's EndByBreak returns, so Main returns 128 plus the signal, and ended_by records which
  // signal it was.
  EXPECT_EQ(status, 128 + kSigTerm);
  EXPECT_EQ(os.ended_by, kSigTerm);
  // A break prints "*Break*" on the console and nothing on standard error, and keeps what was
  // written before it.
  EXPECT_EQ(os.console, "*Break*\n");
  EXPECT_EQ(os.errors, "");
  EXPECT_EQ(testing::ReadFile("out.txt"), "kept\r\n");

  // zwansi has no keyboard check: it watches no break.
  testing::FakeOs ansi;
  // kAnsi has no keyboard check: its run ends with status 0 and sets up no watch for breaks.
  EXPECT_EQ(MainWith(kAnsi, {}, ansi), kExitOk);
  EXPECT_FALSE(ansi.watching_breaks);
}

TEST(Main, OptionsWithAValue) {
  const ValueOption options[] = {{"--keep", "DIR", false},
                                 {"--restore", "FOLDER", true}};
  // options fills the sixth field: --keep DIR goes with -n, and --restore FOLDER must stand alone.
  const Program kTaking = {"zwdaily", "Draws.", "Run it.\n",
                           true,      true,     options};
  // In the usage, options that go with others are bracketed after [--dry-run | -n]; an option that
  // stands alone, --help and --version follow as alternatives after "|".
  const std::string kUsage =
      "; usage: zwdaily [--dry-run | -n] [--keep DIR] | --restore FOLDER | "
      "--help | --version\n";
  struct Case {
    std::vector<std::string> args;
    std::string errors;  // "" for a command line taken
    bool dry_run;
    std::map<std::string, std::string, std::less<>> values;
  };
  // A value may come before or after -n. A missing or empty value "needs a DIR". A repeated
  // option, -n given twice, -n next to --restore in either order, and anything after --help are
  // each refused, naming the later argument.
  for (const Case& c : std::vector<Case>{
           {{"--keep", "k"}, "", false, {{"--keep", "k"}}},
           {{"-n", "--keep", "k"}, "", true, {{"--keep", "k"}}},
           {{"--keep", "k", "-n"}, "", true, {{"--keep", "k"}}},
           {{"--restore", "f"}, "", false, {{"--restore", "f"}}},
           {{"--keep"}, "zwdaily: --keep needs a DIR" + kUsage, false, {}},
           {{"--keep", ""}, "zwdaily: --keep needs a DIR" + kUsage, false, {}},
           {{"--keep", "a", "--keep", "b"},
            "zwdaily: unexpected argument '--keep'" + kUsage,
            false,
            {}},
           {{"-n", "--restore", "f"},
            "zwdaily: unexpected argument '--restore'" + kUsage,
            false,
            {}},
           {{"--restore", "f", "-n"},
            "zwdaily: unexpected argument '-n'" + kUsage,
            false,
            {}},
           {{"-n", "-n"},
            "zwdaily: unexpected argument '-n'" + kUsage,
            false,
            {}},
           {{"--help", "-n"},
            "zwdaily: unexpected argument '-n'" + kUsage,
            false,
            {}},
       }) {
    PlatformOs os;
    bool dry_run = false;
    std::map<std::string, std::string, std::less<>> values;
    // Static pointers, because the run is a plain function pointer and its lambda cannot capture;
    // each iteration points them at that case's locals.
    static bool* seen_dry_run;
    static std::map<std::string, std::string, std::less<>>* seen_values;
    seen_dry_run = &dry_run;
    seen_values = &values;
    int status = MainWith(
        kTaking, c.args, os,
        [](zw::Run& r) {
          *seen_dry_run = r.dry_run;
          *seen_values = r.values;
        },
        WordsWith(""));  // no help switch of its own
    std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(os.errors, c.errors) << what;
    // The status is 0 when the command line is taken and 2 on any usage error, in which case the
    // run is not called and dry_run and values keep their defaults.
    EXPECT_EQ(status, c.errors.empty() ? kExitOk : kExitUsage) << what;
    EXPECT_EQ(dry_run, c.dry_run) << what;
    EXPECT_EQ(values, c.values) << what;
  }
}

TEST(Main, PlainFlags) {
  const char* const flags[] = {"--html", "--plain"};
  // kAnsiFlags has no keyboard check, no --dry-run and no options with a value, only the two
  // flags.
  const Program kAnsiFlags = {"zwansi", "Turns it.", "Run it.\n", false,
                              false,    {},          flags};
  const ValueOption options[] = {{"--restore", "FOLDER", true}};
  const Program kAll = {"zwdaily", "Draws.", "Run it.\n", true,
                        true,      options,  flags};
  // Each flag gets its own brackets, after [--dry-run | -n] where the program takes it.
  const std::string kAnsiUsage =
      "; usage: zwansi [--html] [--plain] | --help | --version\n";
  const std::string kAllUsage =
      "; usage: zwdaily [--dry-run | -n] [--html] [--plain] | --restore "
      "FOLDER | --help | --version\n";
  struct Case {
    const Program& program;
    std::vector<std::string> args;
    std::string errors;  // "" for a command line taken
    std::set<std::string, std::less<>> flags;
  };
  // Flags in any order gather into the set. A repeated flag, a flag next to --help and -n for a
  // program without --dry-run are refused. Flags go with -n but not with --restore, which stands
  // alone; either order is refused, naming the later argument.
  for (const Case& c : std::vector<Case>{
           {kAnsiFlags, {"--html"}, "", {"--html"}},
           {kAnsiFlags, {"--plain", "--html"}, "", {"--html", "--plain"}},
           {kAnsiFlags,
            {"--html", "--html"},
            "zwansi: unexpected argument '--html'" + kAnsiUsage,
            {}},
           {kAnsiFlags,
            {"--help", "--html"},
            "zwansi: unexpected argument '--html'" + kAnsiUsage,
            {}},
           {kAnsiFlags,
            {"--html", "--help"},
            "zwansi: unexpected argument '--help'" + kAnsiUsage,
            {}},
           {kAnsiFlags,
            {"-n"},
            "zwansi: unexpected argument '-n'" + kAnsiUsage,
            {}},
           {kAll, {"--html", "-n"}, "", {"--html"}},
           {kAll,
            {"--restore", "f", "--html"},
            "zwdaily: unexpected argument '--html'" + kAllUsage,
            {}},
           {kAll,
            {"--html", "--restore", "f"},
            "zwdaily: unexpected argument '--restore'" + kAllUsage,
            {}},
       }) {
    PlatformOs os;
    std::set<std::string, std::less<>> seen;
    static std::set<std::string, std::less<>>* seen_flags;
    seen_flags = &seen;
    int status = MainWith(
        c.program, c.args, os, [](zw::Run& r) { *seen_flags = r.flags; },
        WordsWith(""));  // no help switch of its own
    std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(os.errors, c.errors) << what;
    EXPECT_EQ(status, c.errors.empty() ? kExitOk : kExitUsage) << what;
    EXPECT_EQ(seen, c.flags) << what;
  }
}

}  // namespace
}  // namespace zw
