#include "quest_count.h"

#include <gtest/gtest.h>

namespace zw::score {
namespace {

TEST(QuestCount, CountedFileOfTwoScoreFiles) {
  ScoreDigest a, b;
  a.Add("None\r\n 0 \r\n");
  a.Add("Cassia \r\n 21 \r\n");
  b.Add("None\r\n 0 \r\nCassia \r\n 21 \r\n");
  EXPECT_EQ(a.hash(), b.hash());  // the bytes count, not their pieces
  EXPECT_EQ(a.size(), 26u);
  std::vector<CountingFile> files = {{a.hash(), 11}, {0x1f, 0}};
  std::string text = CountedText(files);
  EXPECT_TRUE(text.ends_with("\r\n000000000000001f 0\r\n")) << text;
  EXPECT_EQ(ParseCounted(text), files);
  EXPECT_EQ(CountingFileOf(files, "None\r\n 0 \r\nCassia \r\n 21 \r\n"),
            files[0]);
  // One byte more or less is another file.
  EXPECT_EQ(CountingFileOf(files, "None\r\n 0 \r\nCassia\r\n 21 \r\n"),
            std::nullopt);
}

TEST(QuestCount, ALineOfAnotherFormNamesNoFile) {
  for (const char* text :
       {"", "00000000000000zz 0\r\n", "000000000000001f\r\n",
        "000000000000001f 12x\r\n", "1f 12\r\n", "000000000000001f  12\r\n"}) {
    EXPECT_TRUE(ParseCounted(text).empty()) << text;
  }
  // A position past the end of the file names none.
  EXPECT_EQ(CountingFileOf(ParseCounted("cbf29ce484222325 1\r\n"), ""),
            std::nullopt);
}

}  // namespace
}  // namespace zw::score
