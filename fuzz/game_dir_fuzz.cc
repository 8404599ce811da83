// libFuzzer target: a whole game directory made of the input (player files,
// score file, quest-end file, bulletin, roster, daily and limit files) goes
// through the run of each program (zwansi also with its web page). Every run
// must end normally or with a failure report.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "ansi_run.h"
#include "daily_run.h"
#include "failure.h"
#include "platform_words.h"
#include "score_run.h"
#include "testing.h"

namespace {

namespace fs = std::filesystem;

// The real file system with a fixed clock and a silent console.
class FuzzOs : public zw::OsWrapper {
 public:
  FuzzOs() : OsWrapper(&zw::SystemOs()) {}
  zw::LocalTime Now() override { return {2024, 3, 15, 21, 7, 45, 0}; }
  int ConsoleWrite(std::string_view) override { return 0; }
  bool ConsoleIsTerminal() override { return false; }
  int TakeBreak() override { return 0; }
};

const char* const kFiles[] = {"1.plr",     "2.plr",     "50.plr",   "score.fil",
                              "end.fil",   "score.txt", "user.maz", "daily.fil",
                              "limit.fil", "1_1.maz"};
constexpr std::string_view kSeparator = "\n--\n";

void RunOne(const zw::Program& program, void (*run)(zw::Run&),
            std::set<std::string, std::less<>> flags = {}) {
  FuzzOs os;
  zw::Session session(os, program.keyboard_check);
  zw::Run r(session, zw::ThisPlatformWords());
  r.flags = std::move(flags);
  try {
    run(r);
    r.files.CloseAll();
  } catch (const zw::Failure&) {
    r.files.CloseAllQuietly();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path dir = [] {
    std::string templ = (fs::temp_directory_path() / "zwfuzz.XXXXXX").string();
    fs::path made = ::mkdtemp(templ.data());
    fs::current_path(made);
    return made;
  }();
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const char* name : kFiles) {
    size_t end = input.find(kSeparator);
    zw::testing::WriteFile(name, std::string(input.substr(0, end)));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + kSeparator.size());
  }
  RunOne(zw::score::kProgram, zw::score::BuildRun);
  RunOne(zw::ansi::kProgram, zw::ansi::ConversionRun);
  RunOne(zw::ansi::kProgram, zw::ansi::ConversionRun, {"--html"});
  RunOne(zw::daily::kProgram, zw::daily::DailyRun);
  return 0;
}
