#include "page.h"

#include <algorithm>
#include <vector>

namespace zw::ansi {
namespace {

// Code page 437, the DOS screen's characters: 0x00 to 0x1F, then 0x7F and
// 0x80 to 0xFF (0x20 to 0x7E are ASCII). 0x00 shows as a blank.
constexpr std::u16string_view kControls = u" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr std::u16string_view kUpper =
    u"⌂"
    u"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    u"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    u"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
static_assert(kControls.size() == 0x20 && kUpper.size() == 0x81);

std::string Utf8(char16_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

std::vector<std::string> CharacterTable() {
  std::vector<std::string> table(256);
  for (int b = 0; b < 256; ++b) {
    table[b] = b < 0x20   ? Utf8(kControls[b])
               : b < 0x7F ? std::string(1, static_cast<char>(b))
                          : Utf8(kUpper[b - 0x7F]);
  }
  table['&'] = "&amp;";
  table['<'] = "&lt;";
  table['>'] = "&gt;";
  table['"'] = "&quot;";
  table['\''] = "&#39;";
  return table;
}

// The sixteen colours of the DOS console as classes, in SGR's order: 0 to
// 7 the colours of SGR 30 to 37, 8 to 15 their bright forms under SGR 1.
constexpr std::string_view kHead =
    "<!DOCTYPE html>\r\n"
    "<html lang=\"en\">\r\n"
    "<head>\r\n"
    "<meta charset=\"utf-8\">\r\n"
    "<title>Top Scores for Zandorel&#39;s Warren</title>\r\n"
    "<style>\r\n"
    "body{margin:0;background:#000000}\r\n"
    "pre{margin:0;padding:16px;background:#000000;color:#AAAAAA;"
    "font-family:monospace;font-size:16px;line-height:1.25}\r\n"
    ".c0{color:#000000}.c1{color:#AA0000}.c2{color:#00AA00}"
    ".c3{color:#AA5500}\r\n"
    ".c4{color:#0000AA}.c5{color:#AA00AA}.c6{color:#00AAAA}"
    ".c7{color:#AAAAAA}\r\n"
    ".c8{color:#555555}.c9{color:#FF5555}.ca{color:#55FF55}"
    ".cb{color:#FFFF55}\r\n"
    ".cc{color:#5555FF}.cd{color:#FF55FF}.ce{color:#55FFFF}"
    ".cf{color:#FFFFFF}\r\n"
    "</style>\r\n"
    "</head>\r\n"
    "<body>\r\n"
    "<pre>";
constexpr std::string_view kTail = "</pre>\r\n</body>\r\n</html>";

// The parameters of one control sequence, empty ones as 0.
std::vector<int> Parameters(std::string_view text) {
  std::vector<int> numbers(1, 0);
  for (char c : text) {
    if (c == ';') {
      numbers.push_back(0);
    } else {
      numbers.back() = numbers.back() * 10 + (c - '0');
    }
  }
  return numbers;
}

}  // namespace

std::string_view PageCharacter(unsigned char byte) {
  static const std::vector<std::string> table = CharacterTable();
  return table[byte];
}

void Page::Add(const Painted& line) {
  size_t size = 0;
  for (const Piece& p : line) size += p.text.size() + 32;
  lines_.emplace_back().reserve(size);
  for (const Piece& p : line) {
    Obey(p.colour);
    Draw(p.text);
  }
  CloseSpan();
}

std::vector<std::string_view> Page::Pieces() const {
  std::vector<std::string_view> pieces = {kHead};
  for (const std::string& line : lines_) {
    if (pieces.size() > 1) pieces.push_back("\r\n");
    pieces.push_back(line);
  }
  pieces.push_back(kTail);
  return pieces;
}

void Page::Obey(std::string_view sequences) {
  // Each is ESC "[", parameters, and a final letter; only the colour
  // converter's own sequences come here, never a byte of the bulletin.
  while (sequences.size() >= 3) {
    size_t end = sequences.find_first_not_of("0123456789;", 2);
    if (end == std::string_view::npos) return;
    std::vector<int> numbers = Parameters(sequences.substr(2, end - 2));
    char final = sequences[end];
    sequences.remove_prefix(end + 1);
    if (final == 'C') {
      // The cursor steps over blank columns of the cleared screen.
      Draw(std::string(static_cast<size_t>(std::max(numbers[0], 1)), ' '));
    } else if (final == 'm') {
      for (int n : numbers) {
        if (n == 0) {
          foreground_ = 7;
          bold_ = false;
        } else if (n == 1) {
          bold_ = true;
        } else if (n >= 30 && n <= 37) {
          foreground_ = n - 30;
        }
        // 40, a black background, is the page's own throughout.
      }
    }
    // "J", clearing the screen: the page starts clear.
  }
}

void Page::Draw(std::string_view bytes) {
  if (bytes.empty()) return;
  int colour = foreground_ + (bold_ ? 8 : 0);
  if (colour != span_) {
    CloseSpan();
    lines_.back() += "<span class=\"c";
    lines_.back() += "0123456789abcdef"[colour];
    lines_.back() += "\">";
    span_ = colour;
  }
  // Printable ASCII that HTML gives no meaning stands for itself: it goes
  // in runs; every other byte through the table.
  std::string& text = lines_.back();
  while (!bytes.empty()) {
    size_t plain = 0;
    while (plain < bytes.size() && bytes[plain] >= ' ' && bytes[plain] < 0x7F &&
           std::string_view("&<>\"'").find(bytes[plain]) ==
               std::string_view::npos) {
      ++plain;
    }
    text += bytes.substr(0, plain);
    if (plain < bytes.size()) {
      text += PageCharacter(static_cast<unsigned char>(bytes[plain++]));
    }
    bytes.remove_prefix(plain);
  }
}

void Page::CloseSpan() {
  if (span_ < 0) return;
  lines_.back() += "</span>";
  span_ = -1;
}

}  // namespace zw::ansi
