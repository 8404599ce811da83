#include "text_fields.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "failure.h"
#include "testing.h"

namespace zw {
namespace {

using testing::FailureOf;

TEST(NumberText, WorkedExamples) {
  struct Case {
    float value;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{
           {0, " 0"},
           {-0.0f, " 0"},
           {7, " 7"},
           {50, " 50"},
           {1234, " 1234"},
           {-5, "-5"},
           {0.5f, " .5"},
           {-0.25f, "-.25"},
           {12345678, " 1.234568E+07"},
           {9999999, " 9999999"},
           {10000000, " 1E+07"},
           {1.5e-05f, " .000015"},
           {0.0000001f, " .0000001"},
           {0.00000001f, " 1E-08"},
           {123456.7f, " 123456.7"},
           {0.01234567f, " 1.234567E-02"},
           {2.5f, " 2.5"},
           {1e20f, " 1E+20"},
           {99999.99609375f, " 100000"},
           {FLT_MAX, " 3.402823E+38"},
           {-1.0f / 3, "-.3333333"},
       }) {
    EXPECT_EQ(NumberText(c.value), c.text) << c.value;
  }
  EXPECT_EQ(NumberItem(7), " 7 ");
}

TEST(NumericValue, Examples) {
  struct Case {
    const char* text;
    double value;
  };
  for (const Case& c : std::vector<Case>{
           {"  -5", -5},
           {".5", 0.5},
           {"1E", 1},
           {"1,5", 1},
           {"07", 7},
           {"abc", 0},
           {"", 0},
           {"12-25-2023", 12},
           {"1 2 3", 123},
           {"\t\n 42", 42},
           {"&H1F", 31},
           {"&h1f", 31},
           {"&O17", 15},
           {"&17", 15},
           {"1.5E3", 1500},
           {"1.5D+3", 1500},
           {"25e-1", 2.5},
           {"- 1 . 5", -1.5},
           {"7%", 7},
           {"7.5!", 7.5},
           {"7#", 7},
           {"7&", 7},
           {"1234567890123456789999", 1234567890123456789000.0},
           {"0.00012345678901234567899", 0.000123456789012345679},
       }) {
    EXPECT_DOUBLE_EQ(NumericValue(c.text), c.value) << c.text;
  }
}

TEST(NumericValue, TypeMarksThatDoNotFit) {
  for (const char* text : {"7.5%", "40000%", "-32769%", "1.0&", "1E2&"}) {
    EXPECT_EQ(FailureOf([&] { NumericValue(text); }), kTypeMismatch) << text;
  }
  EXPECT_EQ(FailureOf([] { NumericValue("-32768%"); }), 0);
}

TEST(NumericValue, WhollyANumberOrNot) {
  // A limit of days must be wholly a number: what is left over was not meant
  // as one (the letter O for a zero, a C-style base, a base mark alone).
  for (const char* text : {"30", "30.5", "&H1E", "&o17", "1E1", "30%", "30&",
                           "-5", " 7 ", "30\r\n", "3 0"}) {
    EXPECT_TRUE(IsWholeNumber(text)) << text;
  }
  for (const char* text : {"", "&", "&H", "&O", "&Hzz", "3O", "0x1E", "thirty",
                           ",30", "30 days", "1E1E", "%", "30%%", "."}) {
    EXPECT_FALSE(IsWholeNumber(text)) << text;
  }
}

TEST(NumericValue, RoundsToSingleAndHoldsItsRange) {
  EXPECT_EQ(ToSingle(NumericValue("12345678")), 12345678.0f);
  EXPECT_EQ(NumberText(ToSingle(NumericValue(NumberText(12345678)))),
            " 1.234568E+07");
  EXPECT_EQ(ToSingle(NumericValue(NumberText(12345678))), 12345680.0f);
  EXPECT_EQ(ToSingle(NumericValue("1E99999")), FLT_MAX);
  EXPECT_EQ(ToSingle(NumericValue("-1E40")), -FLT_MAX);
}

TEST(TextOperations, Parts) {
  EXPECT_EQ(LeftPart("abc", 2), "ab");
  EXPECT_EQ(LeftPart("abc", 9), "abc");
  EXPECT_EQ(RightPart("abc", 2), "bc");
  EXPECT_EQ(RightPart("abc", 9), "abc");
  EXPECT_EQ(RightPart("abc", 0), "");
  EXPECT_EQ(MiddlePart("abcdef", 2, 3), "bcd");
  EXPECT_EQ(MiddlePart("abcdef", 5, 9), "ef");
  EXPECT_EQ(MiddlePart("abcdef", 7, 1), "");
}

// `bytes` in blocks of `size`, as a file is read through a buffer: reading
// again from a mark loads its block again.
class BlockSource : public ByteSource {
 public:
  BlockSource(std::string_view bytes, size_t size)
      : bytes_(bytes), size_(size) {}

 protected:
  bool Load(int64_t block) override {
    size_t at = block >= 0 ? static_cast<size_t>(block) : next_;
    pos_ = end_;
    if (at >= bytes_.size()) return false;
    block_ = static_cast<int64_t>(at);
    base_ = pos_ = bytes_.data() + at;
    next_ = std::min(at + size_, bytes_.size());
    end_ = bytes_.data() + next_;
    return true;
  }

 private:
  std::string_view bytes_;
  size_t size_;
  size_t next_ = 0;
};

// Reads `bytes` with a sequence of readers: 't' text field, 'n' number
// field, 'l' line; 's' skips a text field, 'k' keeps three bytes of one,
// 'e' keeps two bytes at each end of a line. Returns what each gave, numbers
// as their number text, and "EOF" for "Input past end of file". `block`: the
// bytes come in blocks of that size (0: all at once).
std::vector<std::string> ReadAll(std::string_view bytes, std::string_view ops,
                                 size_t block = 0) {
  StringSource whole(bytes);
  BlockSource blocks(bytes, block);
  ByteSource& in = block == 0 ? static_cast<ByteSource&>(whole) : blocks;
  std::vector<std::string> out;
  for (char op : ops) {
    try {
      if (op == 't') out.push_back(ReadTextField(in));
      if (op == 'n') out.push_back(NumberText(ReadNumberField(in)));
      if (op == 'l') out.push_back(ReadLine(in));
      if (op == 's') out.push_back(ReadTextField(in, 0));
      if (op == 'k') out.push_back(ReadTextField(in, 3));
      if (op == 'e') {
        LineEnds e = ReadLineEnds(in, 2, 2);
        out.push_back(e.head + "|" + e.tail + "|" + std::to_string(e.size));
      }
    } catch (const Failure& f) {
      out.push_back(f.number == kInputPastEndOfFile ? "EOF" : "failure");
    }
  }
  return out;
}

using Strings = std::vector<std::string>;

TEST(FieldReaders, Cases) {
  struct Case {
    std::string bytes;
    const char* ops;
    Strings expected;
  };
  std::vector<Case> cases = {
      // The 27-byte daily file.
      {"01/01/1980\r\n 7 \r\n 7 \r\n 7 \r\n",
       "tnnnt",
       {"01/01/1980", " 7", " 7", " 7", "EOF"}},
      {"  lead\r\n", "t", {"lead"}},
      {"a,b\r\nc\r\n", "ttt", {"a", "b", "c"}},
      {"\"x, y\"z\r\nnext\r\n", "tt", {"x, y", "z"}},
      {"\"a\"  ,b\r\n", "tt", {"a", "b"}},
      {"\"open\r\nquote", "tt", {"open\r\nquote", "EOF"}},
      {" 7 \r\nx\r\n", "nt", {" 7", "x"}},
      {"5,6\r\n", "nn", {" 5", " 6"}},
      {"5,6\r\n", "nt", {" 5", "6"}},
      {"12 34\r\n", "nn", {" 12", " 34"}},
      {"last", "tt", {"last", "EOF"}},
      {"9", "nn", {" 9", "EOF"}},
      {"a\x1a"
       "b\r\n",
       "tt",
       {"a", "EOF"}},
      {"a\x1a"
       "b\r\n",
       "ll",
       {"a", "EOF"}},
      {"\r\n\r\nx", "tnt", {"", " 0", "x"}},
      {"5\n6\n", "tt", {"56", "EOF"}},
      {"5\n6\n", "nn", {" 56", "EOF"}},
      {"5\n6\n", "ll", {"5\n6\n", "EOF"}},
      {"a\rb\r\n", "ll", {"a", "b"}},
      {"a\r\n\nb\r\n", "ll", {"a", "\nb"}},
      {"a\n\rb\r\nc", "ll", {"a\n\rb", "c"}},
      {"a\n\rb\r\n", "t", {"ab"}},
      {std::string("x\0y\r\n", 5), "l", {"xy"}},
      {std::string("1\0"
                   "2\r\n",
                   5),
       "n",
       {" 12"}},
      {"\r\n", "l", {""}},
      {"  , \"q\" ,\r\n", "l", {"  , \"q\" ,"}},
      {"\ttab \t \r\n", "t", {"tab \t"}},
      {"12abc,4\r\n", "nn", {" 12", " 4"}},
      {"abc\r\n", "n", {" 0"}},
      {"", "t", {"EOF"}},
      {"   ", "n", {"EOF"}},
      {"", "l", {"EOF"}},
      {"\x1a", "l", {"EOF"}},
      {"1." + std::string(68, '0') + "5,2\r\n", "nn", {" 1", " 2"}},
      // Parts of fields and lines, which the run holds and no more.
      {"  long name  ,x\r\n", "st", {"", "x"}},
      {"  long name  ,\"quoted\"\r\n", "kk", {"lon", "quo"}},
      {"ab , \r\n", "kk", {"ab", ""}},
      {"abcdef\r\na\r\n\r\n", "eee", {"ab|ef|6", "a|a|1", "||0"}},
      {"ab\ncd\r\n", "e", {"ab|cd|5"}},
      {std::string("a\0b\0c\r\n", 7), "e", {"ab|bc|3"}},
      {"", "e", {"EOF"}},
  };
  // Whatever the blocks the bytes come in, even one byte each.
  for (const Case& c : cases) {
    for (size_t block : {0, 1, 2, 5}) {
      EXPECT_EQ(ReadAll(c.bytes, c.ops, block), c.expected)
          << ::testing::PrintToString(c.bytes) << " in blocks of " << block;
    }
  }
}

TEST(FieldReaders, NoLengthLimit) {
  std::string big(3'000'000, 'x');
  EXPECT_EQ(ReadAll(big + "\r\n", "t"), Strings{big});
  EXPECT_EQ(ReadAll(big + "\r\n", "l"), Strings{big});
}

}  // namespace
}  // namespace zw
