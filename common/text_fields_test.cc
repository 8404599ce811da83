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

// Reads `bytes` with a sequence of readers: 't' text field, 'n' number
// field, 'l' line. Returns what each gave, numbers as their number text,
// and "EOF" for "Input past end of file".
std::vector<std::string> ReadAll(std::string_view bytes, std::string_view ops) {
  StringSource in(bytes);
  std::vector<std::string> out;
  for (char op : ops) {
    try {
      if (op == 't') out.push_back(ReadTextField(in));
      if (op == 'n') out.push_back(NumberText(ReadNumberField(in)));
      if (op == 'l') out.push_back(ReadLine(in));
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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(c.bytes, c.ops), c.expected)
        << ::testing::PrintToString(c.bytes);
  }
}

TEST(FieldReaders, NoLengthLimit) {
  std::string big(3'000'000, 'x');
  EXPECT_EQ(ReadAll(big + "\r\n", "t"), Strings{big});
  EXPECT_EQ(ReadAll(big + "\r\n", "l"), Strings{big});
}

}  // namespace
}  // namespace zw
