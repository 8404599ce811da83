#include "program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "failure.h"
#include "testing.h"

namespace zw {
namespace {

const Program kScore = {"zwscore", "Builds it.", "Run it.\n", true};
const Program kAnsi = {"zwansi", "Turns it.", "Run it.\n", false};
const Program kDaily = {"zwdaily", "Draws.", "Run it.\n", true, true};

// A platform with a help switch of its own, and a console that may be
// broken.
class PlatformOs : public testing::FakeOs {
 public:
  std::string_view HelpSwitch() override { return help_switch; }
  std::string_view BreakHelp() override { return "Ctrl-C breaks it off."; }
  int ConsoleWrite(std::string_view b) override {
    return console_broken ? -EIO : FakeOs::ConsoleWrite(b);
  }
  std::string help_switch;
  bool console_broken = false;
};

int MainWith(
    const Program& program, std::vector<std::string> args, Os& os,
    void (*run)(Run&) = [](zw::Run&) {}) {
  std::vector<char*> argv;
  args.insert(args.begin(), program.name);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return Main(program, static_cast<int>(args.size()), argv.data(), os, run);
}

TEST(FailureReport, Text) {
  testing::FakeOs os;
  Session session(os, true);
  EXPECT_EQ(FailureReport(kScore, session, kFileNotFound),
            "\nFile not found in No line number in module ZWSCORE  at address "
            "0000:0000\n");
  session.Step(4);
  session.Check();
  session.Check();
  EXPECT_EQ(
      FailureReport(kScore, session, kFileNotFound),
      "\nFile not found in line 4 of module ZWSCORE  at address 0004:0002\n");
  EXPECT_EQ(
      FailureReport(kAnsi, session, kInputPastEndOfFile),
      "\nInput past end of file in module ZWANSI   at address 0004:0002\n");
  EXPECT_EQ(FailureMessage(kDiskFull), "Disk full");
  EXPECT_EQ(FailureMessage(kPathFileAccessError), "Path/File access error");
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
  EXPECT_EQ(status, kExitFailure);
  EXPECT_EQ(
      os.console,
      "\nFile not found in line 3 of module ZWSCORE  at address 0003:0003\n");
  // In the system's own words, with the directory the run looked in.
  EXPECT_EQ(os.errors, "zwscore: missing.txt: " + os.MissingFileText() + "\n");
  EXPECT_NE(os.MissingFileText().find(
                std::filesystem::current_path().filename().string()),
            std::string::npos);
  EXPECT_EQ(testing::ReadFile("out.txt"), "kept\r\n");

  // Another run holds the game directory: nothing is touched.
  os.console.clear();
  os.errors.clear();
  os.lock_result = -EWOULDBLOCK;
  EXPECT_EQ(MainWith(kScore, {}, os, [](zw::Run&) { FAIL(); }), kExitFailure);
  EXPECT_EQ(os.console,
            "\nPermission denied in No line number in module ZWSCORE  at "
            "address 0000:0000\n");
  EXPECT_EQ(os.errors, "zwscore: another run holds the game directory (" +
                           std::string(os.LockHelp()) +
                           "; any user who may open the directory can hold "
                           "it)\n");
}

TEST(Main, TheCommandLineThroughTheSeam) {
  struct Case {
    const Program& program;
    std::vector<std::string> args;
    std::string help_switch;
    int status;
    std::string console;  // its start
    std::string errors;
  };
  const std::string kScoreHelp =
      "Usage: zwscore [--help | --version]\nBuilds it.\n\nRun it.\nExit "
      "status: 0 done, 2 bad usage, 255 failure report.\nCtrl-C breaks it "
      "off.\n";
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
       }) {
    testing::ScopedTempDir dir;
    PlatformOs os;
    os.help_switch = c.help_switch;
    std::string what = c.args[0] + " " + c.help_switch;
    EXPECT_EQ(MainWith(c.program, c.args, os, [](zw::Run&) { FAIL(); }),
              c.status)
        << what;
    EXPECT_TRUE(os.console.starts_with(c.console)) << what << os.console;
    if (c.program.name == std::string("zwscore") && c.args[0] == "--help") {
      EXPECT_EQ(os.console, c.console);
    }
    EXPECT_EQ(os.errors, c.errors) << what;
    EXPECT_FALSE(os.watching_breaks) << what;
  }
  // Help that cannot reach the console is a failure.
  PlatformOs broken;
  broken.console_broken = true;
  EXPECT_EQ(MainWith(kScore, {"--help"}, broken), kExitFailure);
  EXPECT_EQ(MainWith(kScore, {"--version"}, broken), kExitFailure);
}

TEST(Main, ABreakEndsTheRunByItsSignal) {
  testing::ScopedTempDir dir;
  testing::FakeOs os;
  int status = MainWith(kScore, {}, os, [](zw::Run& r) {
    r.files.OpenForWriting("out.txt", 1);
    r.files.WriteTextLine(1, "kept");
    static_cast<testing::FakeOs&>(r.session.os()).pending_break = kSigTerm;
    r.files.Exists("x");
    ADD_FAILURE() << "the run went on";
  });
  EXPECT_TRUE(os.watching_breaks);
  EXPECT_EQ(status, 128 + kSigTerm);
  EXPECT_EQ(os.ended_by, kSigTerm);
  EXPECT_EQ(os.console, "*Break*\n");
  EXPECT_EQ(os.errors, "");
  EXPECT_EQ(testing::ReadFile("out.txt"), "kept\r\n");

  // zwansi has no keyboard check: it watches no break.
  testing::FakeOs ansi;
  EXPECT_EQ(MainWith(kAnsi, {}, ansi), kExitOk);
  EXPECT_FALSE(ansi.watching_breaks);
}

TEST(Main, OptionsWithAValue) {
  const ValueOption options[] = {{"--keep", "DIR", false},
                                 {"--restore", "FOLDER", true}};
  const Program kTaking = {"zwdaily", "Draws.", "Run it.\n",
                           true,      true,     options};
  const std::string kUsage =
      "; usage: zwdaily [--dry-run | -n] [--keep DIR] | --restore FOLDER | "
      "--help | --version\n";
  struct Case {
    std::vector<std::string> args;
    std::string errors;  // "" for a command line taken
    bool dry_run;
    std::map<std::string, std::string, std::less<>> values;
  };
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
    PlatformOs os;  // no help switch of its own
    bool dry_run = false;
    std::map<std::string, std::string, std::less<>> values;
    static bool* seen_dry_run;
    static std::map<std::string, std::string, std::less<>>* seen_values;
    seen_dry_run = &dry_run;
    seen_values = &values;
    int status = MainWith(kTaking, c.args, os, [](zw::Run& r) {
      *seen_dry_run = r.dry_run;
      *seen_values = r.values;
    });
    std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(os.errors, c.errors) << what;
    EXPECT_EQ(status, c.errors.empty() ? kExitOk : kExitUsage) << what;
    EXPECT_EQ(dry_run, c.dry_run) << what;
    EXPECT_EQ(values, c.values) << what;
  }
}

TEST(Main, PlainFlags) {
  const char* const flags[] = {"--html", "--plain"};
  const Program kAnsiFlags = {"zwansi", "Turns it.", "Run it.\n", false,
                              false,    {},          flags};
  const ValueOption options[] = {{"--restore", "FOLDER", true}};
  const Program kAll = {"zwdaily", "Draws.", "Run it.\n", true,
                        true,      options,  flags};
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
    int status = MainWith(c.program, c.args, os,
                          [](zw::Run& r) { *seen_flags = r.flags; });
    std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(os.errors, c.errors) << what;
    EXPECT_EQ(status, c.errors.empty() ? kExitOk : kExitUsage) << what;
    EXPECT_EQ(seen, c.flags) << what;
  }
}

}  // namespace
}  // namespace zw
