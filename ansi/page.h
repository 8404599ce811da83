// The colour bulletin as a web page, score.htm, for the board's web site:
// one standalone HTML5 file in UTF-8 (a small style block, no script,
// nothing fetched) whose one <pre>, black, in a monospace font, holds the
// text the colour bulletin draws and nothing else. Each character has the
// colour, of the sixteen of the DOS console, that a DOS screen gives it
// after the colour sequences before it; a line without sequences keeps the
// colour the line before left. Every byte of the bulletin shows as its code
// page 437 character (never as a control character), and the characters
// that HTML gives a meaning are written as character references: a
// player's name, which the game's user chooses, is only ever text.
#ifndef ZW_ANSI_PAGE_H_
#define ZW_ANSI_PAGE_H_

#include <string>
#include <string_view>
#include <vector>

#include "colouring.h"

namespace zw::ansi {

class Page {
 public:
  // Draws the next line of the colour bulletin: its colour sequences as a
  // DOS screen obeys them, its text in the colours they leave.
  void Add(const Painted& line);

  // The whole page as the pieces it is written in, without its last CR LF
  // (Files::WriteTextLine adds it). Lines end with CR LF, as the game's
  // text files do.
  std::vector<std::string_view> Pieces() const;

 private:
  // Obeys the colour sequences of one piece: colours, and the blanks a
  // cursor step leaves.
  void Obey(std::string_view sequences);
  // Adds bulletin bytes in the colour of the screen.
  void Draw(std::string_view bytes);
  void CloseSpan();

  // The lines of the <pre>, each held in a string of its own, about the
  // size of the bulletin text it shows: a long quest line costs its own
  // length once more, not a whole page grown by doubling.
  std::vector<std::string> lines_;
  // The screen's colour as SGR sets it: after SGR 0 light grey, not bold.
  int foreground_ = 7;
  bool bold_ = false;
  int span_ = -1;  // the colour of the open <span>, -1 when none is open
};

// The HTML of one bulletin byte: its code page 437 character in UTF-8 (a
// blank for 0x00), or a character reference for &, <, >, " and '.
std::string_view PageCharacter(unsigned char byte);

}  // namespace zw::ansi

#endif  // ZW_ANSI_PAGE_H_
