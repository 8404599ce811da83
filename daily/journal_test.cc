/*
 * Round-trips removed.fil and restoring.fil through their writers and parsers, pins down the exact
 * bytes of one journal, and reads the two earlier formats. It also feeds each parser texts unlike
 * what its writer produces and checks that every one is refused.
 */
#include "journal.h"

#include <gtest/gtest.h>

#include "record_file.h"

namespace zw::daily {
namespace {

// Builds a roster record with only its name and date filled in; the other fields stay as
// RosterRecord's default leaves them.
RosterRecord RecordOf(std::string_view name, std::string_view date) {
  RosterRecord r;
  PutField(name, r.name());
  PutField(date, r.date());
  return r;
}

// Builds a journal line with fixed identity values; mode 06777 already has four octal digits, so
// it needs no padding.
KeptFile Identified(std::string name, int64_t size, int64_t modified) {
  KeptFile f;
  f.name = std::move(name);
  f.size = size;
  f.identified = true;
  f.volume = 2049;
  f.id = 1234567;
  f.born = 1710400000987654321;
  f.owner = 1000;
  f.group = 100;
  f.mode = 06777;
  f.modified = modified;
  return f;
}

TEST(Journal, RemovalFileReadsBackWhateverTheNameHolds) {
  // A name of the game's may hold CR LF, blanks and bytes of any value; the
  // record and the line stand at fixed places all the same.
  for (std::string_view name :
       {std::string_view("Brynn"), std::string_view("A\r\nB \"x\"\x1b]2;"),
        std::string_view("\x80\xff name, with commas")}) {
    for (bool complete : {false, true}) {
      Removal r;
      r.record = RecordOf(name, "01-01-2020");
      r.line = RemovalLine(r.record, 1534);
      // Covers a size past 32 bits, a time before 1970 (-1.5 s, written "-2.500000000"), a zero
      // size and a name that holds a blank.
      r.files = {Identified("2_2.maz", 4, 1710500000123456789),
                 Identified("2 x.PLR", 5000000000, -1500000000),
                 Identified("2_1.maz", 0, 0)};
      r.files[2].link = true;
      r.aside = ".zw-k3j4h5g6f7d8";
      r.complete = complete;
      std::string bytes = RemovalFileBytes(r);
      std::optional<Removal> back = ParseRemovalFile(bytes);
      ASSERT_TRUE(back.has_value()) << name << bytes;
      EXPECT_EQ(back->line, r.line);
      EXPECT_EQ(back->record, r.record);
      EXPECT_EQ(back->format, Removal::Format::kJournal);
      EXPECT_EQ(back->files, r.files);
      EXPECT_EQ(back->aside, r.aside);
      EXPECT_EQ(back->complete, complete);
      // Writing the parsed journal again gives the same bytes, so nothing is lost or reordered on
      // the way through.
      EXPECT_EQ(RemovalFileBytes(*back), bytes);
    }
  }
  RosterRecord brynn = RecordOf("Brynn", "01-01-2020");
  std::string head =
      RemovalLine(brynn, 1534) + "\r\n" + std::string(brynn.view()) + "\r\n";
  Removal one;
  one.line = RemovalLine(brynn, 1534);
  one.record = brynn;
  one.files = {Identified("2.plr", 113, 1710500000000000005)};
  one.complete = true;
  // Shows the name padded with blanks to its fixed width, the nine-digit fraction and the fields
  // in journal order.
  EXPECT_EQ(RemovalFileBytes(one),
            "Removed: Brynn" + std::string(15, ' ') +
                " last on:01-01-2020 # days: 1534 \r\n" +
                std::string(brynn.view()) +
                "\r\n2.plr 113 2049:1234567:1710400000987654321 1000:100 6777 "
                "1710500000.000000005 file\r\ncomplete\r\n");
  // As earlier versions wrote it: no files listed, or their sizes.
  std::optional<Removal> back = ParseRemovalFile(head);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->format, Removal::Format::kUnlisted);
  EXPECT_FALSE(back->complete);
  // Two size-only lines read as kSized, and their identified flags stay false.
  back = ParseRemovalFile(head + "2_2.maz 4\r\n2.plr 113\r\n");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->format, Removal::Format::kSized);
  ASSERT_EQ(back->files.size(), 2u);
  EXPECT_EQ(back->files[1].name, "2.plr");
  EXPECT_EQ(back->files[1].size, 113);
  EXPECT_FALSE(back->files[1].identified);
}

TEST(Journal, RemovalFilesNotAsWrittenAreRefused) {
  RosterRecord brynn = RecordOf("Brynn", "01-01-2020");
  std::string line = RemovalLine(brynn, 1534) + "\r\n";
  std::string record = std::string(brynn.view()) + "\r\n";
  // A well-formed identified line, used to build the refusals below.
  std::string file = "2.plr 113 1:2:0 3:4 0644 1.000000000 file\r\n";
  RosterRecord other = RecordOf("Other", "01-01-2020");
  for (const std::string& bytes : {
           // Each text breaks one rule: a wrong line, a missing or foreign record, a bad file
           // line, a repeated name, a line after "complete", "complete" in a sized journal, octal
           // digit 8, a short fraction, a bad identity, or an aside name that IsRunName refuses.
           std::string("Brynn\r\n"),
           line,                                       // no record
           line + record.substr(0, 20),                // cut off
           line + std::string(other.view()) + "\r\n",  // another record
           line + record + "2.plr\r\n",                // a file without size
           line + record + "2.plr 12x\r\n",        // a size that is no number
           line + record + "2.plr 12",             // no line end
           line + record + file + file,            // a file twice
           line + record + "complete\r\n" + file,  // after "complete"
           line + record + "2.plr 4\r\ncomplete\r\n",  // an earlier format
           line + record + "2.plr 113 1:2:0 3:4 0648 1.000000000 file\r\n",
           line + record + "2.plr 113 1:2:0 3:4 0644 1.5 file\r\n",
           line + record + "2.plr 113 1-2:0 3:4 0644 1.000000000 file\r\n",
           line + record + "2.plr 113 1:2 3:4 0644 1.000000000 file\r\n",
           line + record + "aside kept\r\n",
       }) {
    EXPECT_FALSE(ParseRemovalFile(bytes).has_value()) << bytes;
  }
  // The line and record agree here, so only the vacancy check can refuse this record.
  RosterRecord vacant = RecordOf("None", "01-01-2020");
  EXPECT_FALSE(ParseRemovalFile(RemovalLine(vacant, 3) + "\r\n" +
                                std::string(vacant.view()) + "\r\n")
                   .has_value());
}

TEST(Journal, RestoringFileReadsBack) {
  RestoreJournal j;
  // false means linked and true means copied; the second name holds a blank.
  j.files = {{"2.plr", ".zw-r-abcdefghijkl", false},
             {"2_1 x.maz", ".zw-r-0123456789ab", true}};
  std::string bytes = RestoringFileBytes(j);
  EXPECT_EQ(bytes,
            "2.plr .zw-r-abcdefghijkl linked\r\n"
            "2_1 x.maz .zw-r-0123456789ab copied\r\n");
  std::optional<RestoreJournal> back = ParseRestoringFile(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->files, j.files);
  j.aside = ".zw-zyxwvutsrqpo";
  back = ParseRestoringFile(RestoringFileBytes(j));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->aside, j.aside);
  // Refused texts: an unknown HOW word, a staged name without the prefix, too few fields, a
  // missing line end, and a file line after the aside line.
  for (const char* bad :
       {"2.plr .zw-r-a moved\r\n", "2.plr 2.PLR linked\r\n", "2.plr\r\n",
        "2.plr .zw-r-a linked", "aside .zw-a\r\n2.plr .zw-r-a linked\r\n"}) {
    EXPECT_FALSE(ParseRestoringFile(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace zw::daily
