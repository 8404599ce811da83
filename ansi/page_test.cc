#include "page.h"

#include <gtest/gtest.h>

#include <set>

namespace zw::ansi {
namespace {

std::string B(size_t n) { return std::string(n, ' '); }

// The content of the page's <pre>: the pieces between its head and tail.
std::string Pre(const Page& page) {
  std::vector<std::string_view> pieces = page.Pieces();
  std::string text;
  for (size_t i = 1; i + 1 < pieces.size(); ++i) text += pieces[i];
  return text;
}

std::string Span(char colour, const std::string& text) {
  return "<span class=\"c" + std::string(1, colour) + "\">" + text + "</span>";
}

LineEnds Ends(const std::string& line) {
  return {
      line.substr(0, kHeadShown),
      line.size() > kTailShown ? line.substr(line.size() - kTailShown) : line,
      line.size()};
}

TEST(PageCharacter, CodePage437AndReferences) {
  struct Case {
    unsigned char byte;
    std::string html;
  };
  for (const Case& c : std::vector<Case>{
           {0x00, " "},   {0x01, "☺"},      {0x07, "•"},     {0x0A, "◙"},
           {0x0D, "♪"},   {0x1A, "→"},      {0x1B, "←"},     {0x1F, "▼"},
           {' ', " "},    {'A', "A"},       {'~', "~"},      {0x7F, "⌂"},
           {0x80, "Ç"},   {0x9E, "₧"},      {0xB0, "░"},     {0xC4, "─"},
           {0xDB, "█"},   {0xE1, "ß"},      {0xE6, "µ"},     {0xFA, "·"},
           {0xFE, "■"},   {0xFF, "\u00A0"}, {'&', "&amp;"},  {'<', "&lt;"},
           {'>', "&gt;"}, {'"', "&quot;"},  {'\'', "&#39;"},
       }) {
    EXPECT_EQ(PageCharacter(c.byte), c.html) << int{c.byte};
  }
  // No byte shows as a control character, and every byte but 0x00 (a
  // blank, as 0x20) has a character of its own.
  std::set<std::string_view> seen;
  for (int b = 1; b < 256; ++b) {
    std::string_view html = PageCharacter(static_cast<unsigned char>(b));
    EXPECT_TRUE(seen.insert(html).second) << b;
    for (char c : html) {
      EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << b;
    }
  }
}

TEST(Page, DrawsTheColoursADosScreenShows) {
  Page page;
  std::string header =
      B(8) + "Top Scores for Zandorel's Warren as of: 03-15-1994 at: 21:07:45";
  page.Add(ColourHeader(Ends(header)));
  page.Add(Unchanged(" "));  // keeps the colour the line before left
  page.Add(ColourRule(std::string(3, '-')));
  EXPECT_EQ(Pre(page),
            // The cursor steps over 8 blanks before bold yellow is set.
            Span('7', B(8)) + Span('b', "Top Scores for ") +
                Span('f', "Zandorel&#39;s Warren ") + Span('b', "as of: ") +
                Span('d', "03-15-1994 ") + Span('b', "at: ") +
                Span('d', "21:07:45") + "\r\n" + Span('d', " ") + "\r\n" +
                Span('b', "---"));
  // The page around it: whole, with nothing after the </pre> but the end.
  auto pieces = page.Pieces();
  EXPECT_TRUE(pieces.front().starts_with("<!DOCTYPE html>\r\n"));
  EXPECT_TRUE(pieces.front().ends_with("<body>\r\n<pre>"));
  EXPECT_EQ(pieces.back(), "</pre>\r\n</body>\r\n</html>");
}

TEST(Page, EmptyPiecesMakeNoSpanAndAColourRunsOn) {
  Page page;
  page.Add({{"\x1b[0;1;33m", ""},
            {"\x1b[36m", "ab"},
            {"\x1b[36m", "cd"},
            {"\x1b[0m", "e"},
            {"\x1b[31m", ""},
            {"\x1b[1m", "f"}});
  page.Add(Unchanged(""));
  page.Add(Unchanged("g"));
  EXPECT_EQ(Pre(page), Span('e', "abcd") + Span('7', "e") + Span('9', "f") +
                           "\r\n\r\n" + Span('9', "g"));
}

TEST(Page, DrawsEveryByteAsItsCharacter) {
  std::string bytes, html;
  for (int b = 0; b < 256; ++b) {
    bytes += static_cast<char>(b);
    html += PageCharacter(static_cast<unsigned char>(b));
  }
  Page page;
  page.Add(ColourRule(bytes + "plain" + bytes));
  EXPECT_EQ(Pre(page), Span('3', html + "plain" + html));
}

TEST(Page, ABulletinLineIsOnlyText) {
  // Colour sequences and markup inside the line are its characters.
  Page page;
  page.Add(ColourRule("\x1b[31m<b>&amp;</b>"));
  EXPECT_EQ(Pre(page), Span('3', "←[31m&lt;b&gt;&amp;amp;&lt;/b&gt;"));
}

}  // namespace
}  // namespace zw::ansi
