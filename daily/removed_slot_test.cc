#include "removed_slot.h"

#include <gtest/gtest.h>

#include "record_file.h"

namespace zw::daily {
namespace {

RosterRecord RecordOf(std::string_view name, std::string_view date) {
  RosterRecord r;
  PutField(name, r.name());
  PutField(date, r.date());
  return r;
}

TEST(RemovedSlot, RemovalFileReadsBackWhateverTheNameHolds) {
  // A name of the game's may hold CR LF, blanks and bytes of any value; the
  // record and the line stand at fixed places all the same.
  for (std::string_view name :
       {std::string_view("Brynn"), std::string_view("A\r\nB \"x\"\x1b]2;"),
        std::string_view("\x80\xff name, with commas")}) {
    Removal r;
    r.record = RecordOf(name, "01-01-2020");
    r.line = RemovalLine(r.record, 1534);
    r.files = {{"2_2.maz", 4}, {"2_1.maz", 0}, {"2.PLR", 5000000000}};
    std::string bytes = RemovalFileBytes(r);
    std::optional<Removal> back = ParseRemovalFile(bytes);
    ASSERT_TRUE(back.has_value()) << name;
    EXPECT_EQ(back->line, r.line);
    EXPECT_EQ(back->record, r.record);
    EXPECT_TRUE(back->listed);
    EXPECT_EQ(back->files, r.files);
  }
  // As a run before the files were listed wrote it.
  RosterRecord brynn = RecordOf("Brynn", "01-01-2020");
  std::string old =
      RemovalLine(brynn, 1534) + "\r\n" + std::string(brynn.view()) + "\r\n";
  std::optional<Removal> back = ParseRemovalFile(old);
  ASSERT_TRUE(back.has_value());
  EXPECT_FALSE(back->listed);
  EXPECT_TRUE(back->files.empty());
}

TEST(RemovedSlot, RemovalFilesNotAsWrittenAreRefused) {
  RosterRecord brynn = RecordOf("Brynn", "01-01-2020");
  std::string line = RemovalLine(brynn, 1534) + "\r\n";
  std::string record = std::string(brynn.view()) + "\r\n";
  RosterRecord other = RecordOf("Other", "01-01-2020");
  for (const std::string& bytes : {
           std::string("Brynn\r\n"),
           line,                                       // no record
           line + record.substr(0, 20),                // cut off
           line + std::string(other.view()) + "\r\n",  // another record
           line + record + "2.plr\r\n",                // a file without size
           line + record + "2.plr 12x\r\n",  // a size that is no number
           line + record + "2.plr 12",       // no line end
       }) {
    EXPECT_FALSE(ParseRemovalFile(bytes).has_value()) << bytes;
  }
  RosterRecord vacant = RecordOf("None", "01-01-2020");
  EXPECT_FALSE(ParseRemovalFile(RemovalLine(vacant, 3) + "\r\n" +
                                std::string(vacant.view()) + "\r\n")
                   .has_value());
}

TEST(RemovedSlot, TheKeptLayout) {
  EXPECT_EQ(NightName("03-15-2024"), "2024-03-15");
  EXPECT_TRUE(IsNightName("2024-03-15"));
  for (const char* bad : {"2024-3-15", "2024_03_15", "24-03-15", "x"}) {
    EXPECT_FALSE(IsNightName(bad)) << bad;
  }
  EXPECT_EQ(SlotFolderName(7, 1), "7");
  EXPECT_EQ(SlotFolderName(7, 3), "7-3");
  struct Case {
    const char* folder;
    int slot;
  };
  for (const Case& c : {Case{"7", 7}, Case{"7-2", 7}, Case{"50", 50},
                        Case{"51", 0}, Case{"07", 0}, Case{"7-x", 0},
                        Case{"0", 0}, Case{"", 0}, Case{"x", 0}}) {
    EXPECT_EQ(SlotOfFolder(c.folder), c.slot) << c.folder;
  }
  // Any spelling of the slot's files, never another slot's.
  for (const char* name : {"4.plr", "4.PLR", "4_1.maz", "4_7.MAZ", "4_x"}) {
    EXPECT_TRUE(IsFileOfSlot(4, name)) << name;
  }
  for (const char* name : {"40.plr", "40_1.maz", "4.bak", "removed.fil"}) {
    EXPECT_FALSE(IsFileOfSlot(4, name)) << name;
  }
}

}  // namespace
}  // namespace zw::daily
