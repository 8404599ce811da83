#include "ansi_run.h"

#include <optional>
#include <string>

#include "colouring.h"
#include "page.h"

namespace zw::ansi {

namespace {

const char* const kFlags[] = {"--html"};

}  // namespace

const Program kProgram = {
    "zwansi",
    "Turns the score bulletin score.txt into the colour bulletin score.ans.",
    "Run it in the game {directory} after zwscore. It reads the first 17\n"
    "lines of score.txt and writes score.ans with ECMA-48 colour sequences.\n"
    "\n"
    "  --html  also write score.htm, the same bulletin in the same colours\n"
    "          as a web page, once score.ans is in place\n"
    "\n",
    /*keyboard_check=*/false,
    /*takes_dry_run=*/false,
    /*value_options=*/{},
    kFlags,
};

namespace {

constexpr int kBulletin = 1;
constexpr int kAnsiBulletin = 2;
constexpr int kWebPage = 3;

}  // namespace

void ConversionRun(Run& run) {
  Session& step = run.session;
  Files& files = run.files;
  // With --html the web page draws the same coloured lines; it is held
  // until the colour bulletin is in place, and written then.
  std::optional<Page> page;
  if (run.flags.contains("--html")) page.emplace();
  // Each output line is written in the pieces of its colouring, views of
  // the line read; the file takes the place of the old colour bulletin only
  // when all of it is written: the board never shows half a bulletin.
  auto write = [&](const Painted& line) {
    files.WriteTextLine(kAnsiBulletin, AnsiPieces(line));
    if (page) page->Add(line);
  };
  // The fixed lines show their ends only, and only those are held.
  auto convert = [&](Painted (*colour)(const LineEnds&)) {
    write(colour(files.ReadLineEnds(kBulletin, kHeadShown, kTailShown)));
  };
  auto copy = [&] { write(Unchanged(files.ReadLine(kBulletin))); };

  step.Step(1);
  files.OpenForReading("score.txt", kBulletin);

  step.Step(2);
  files.OpenReplacement("score.ans", kAnsiBulletin, /*private_file=*/false);

  step.Step(3);
  convert(ColourHeader);

  step.Step(4);
  copy();

  step.Step(5);
  convert(ColourHeading);

  step.Step(6);
  write(ColourRule(files.ReadLine(kBulletin)));

  step.Step(7);
  for (int i = 0; i < 10; ++i) convert(ColourScoreLine);

  step.Step(8);
  copy();

  step.Step(9);
  std::string last_quest = files.ReadLine(kBulletin);
  if (IsNoQuestLine(last_quest)) {
    write(ColourNoQuestLine(last_quest));
    copy();
  } else {
    ColonScan scan;
    scan.Scan(last_quest);
    write(ColourQuestLine(last_quest, scan, kYellow, kBlue));
    last_quest = {};
    std::string quickest_quest = files.ReadLine(kBulletin);
    scan.Scan(quickest_quest);
    write(ColourQuestLine(quickest_quest, scan, kGreen, kCyan));
  }

  step.Step(10);
  files.Close(kBulletin);
  files.CommitReplacement(kAnsiBulletin);

  // The web page is judged and written only now: a page that may not be
  // replaced costs the board its page, never its new colour bulletin.
  if (!page) return;
  step.Step(11);
  files.OpenReplacement("score.htm", kWebPage, /*private_file=*/false);
  files.WriteTextLine(kWebPage, page->Pieces());
  files.CommitReplacement(kWebPage);
}

}  // namespace zw::ansi
