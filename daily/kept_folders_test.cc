/*
 * Checks the kept layout helpers against fixed cases: date text to night name, the night-name
 * shape, slot folder names both ways, and that ParseKeptPath, after FolderPath normalizes
 * separators and trailing slashes, splits each path into dir, night and folder or gives none.
 */
#include "kept_folders.h"

#include <gtest/gtest.h>

namespace zw::daily {
namespace {

TEST(KeptFolders, TheKeptLayout) {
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
  // Bounds of SlotOfFolder: 50 is kept, while 51, a leading zero, zero, a letter suffix, empty and
  // letters give 0.
  for (const Case& c : {Case{"7", 7}, Case{"7-2", 7}, Case{"50", 50},
                        Case{"51", 0}, Case{"07", 0}, Case{"7-x", 0},
                        Case{"0", 0}, Case{"", 0}, Case{"x", 0}}) {
    EXPECT_EQ(SlotOfFolder(c.folder), c.slot) << c.folder;
  }
}

TEST(KeptFolders, AKeptPathIsJoinedAndParsedAlike) {
  struct Case {
    const char* given;
    const char* dir;  // nullptr: no slot folder
    const char* night;
    const char* folder;
  };
  // A night with no slot folder, a one-digit month, slot 51 and a single name give none; a drive
  // letter stays part of dir.
  for (const Case& c : {
           Case{"/srv/kept/2024-03-15/7", "/srv/kept", "2024-03-15", "7"},
           Case{"..\\kept\\2024-03-15\\7-2\\", "../kept", "2024-03-15", "7-2"},
           Case{"2024-03-15/12", ".", "2024-03-15", "12"},
           Case{"/2024-03-15/12", "/", "2024-03-15", "12"},
           Case{"C:/kept/2024-03-15/1", "C:/kept", "2024-03-15", "1"},
           Case{"kept/2024-03-15", nullptr, "", ""},
           Case{"kept/2024-3-15/7", nullptr, "", ""},
           Case{"kept/2024-03-15/51", nullptr, "", ""},
           Case{"7", nullptr, "", ""},
       }) {
    // Backslashes and a trailing separator are normalized first, so the backslash path parses like
    // the slash one.
    std::optional<KeptPlace> place = ParseKeptPath(FolderPath(c.given));
    ASSERT_EQ(place.has_value(), c.dir != nullptr) << c.given;
    if (!place) continue;
    EXPECT_EQ(place->dir, c.dir) << c.given;
    EXPECT_EQ(place->night, c.night) << c.given;
    EXPECT_EQ(place->folder, c.folder) << c.given;
    // The path it names is the path it was read from.
    EXPECT_EQ(ParseKeptPath(place->Path())->Path(), place->Path());
  }
  EXPECT_EQ(FolderPath("kept\\"), "kept");
  // The root keeps its only slash.
  EXPECT_EQ(FolderPath("/"), "/");
}

}  // namespace
}  // namespace zw::daily
