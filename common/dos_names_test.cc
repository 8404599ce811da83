/*
 * Checks case-blind and wildcard matching of 8.3 names, including on-disk names that are not valid
 * 8.3 names, and that parsing strips trailing blanks, normalizes separators and throws the right
 * failure number for each kind of bad name.
 */
#include "dos_names.h"

#include <gtest/gtest.h>

#include "failure.h"

namespace zw {
namespace {

TEST(DosNames, Matching) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  for (const Case& c : {
           Case{"score.fil", "score.fil", true},
           Case{"score.fil", "SCORE.FIL", true},
           Case{"Daily.fil", "daily.FIL", true},
           Case{"score.fil", "score.fi", false},
           Case{"1_*.*", "1_2.maz", true},
           Case{"1_*.*", "1_x", true},
           Case{"1_*.*", "10_2.maz", false},
           Case{"1_*.*", "1_longname.maz", false},  // not an 8.3 name
           Case{"*.*", "anything", true},
           Case{"*.plr", "7.plr", true},
           Case{"?.plr", "7.plr", true},
           Case{"?.plr", "17.plr", false},
           Case{"1_1.maz", "1_1.maz", true},
           Case{"x.txt", ".x.txt", false},
           Case{"a.b", "a.b.c", false},
       }) {
    EXPECT_EQ(NameMatches(c.pattern, c.name), c.match)
        << c.pattern << " " << c.name;
  }
}

TEST(DosNames, Parsing) {
  DosName n = ParseDosName("score.fil  ");
  EXPECT_EQ(n.name, "score.fil");
  EXPECT_EQ(n.dir, "");
  EXPECT_FALSE(n.wildcard);
  EXPECT_TRUE(ParseDosName("1_*.*").wildcard);
  EXPECT_EQ(ParseDosName("sub\\x.txt").dir, "sub/");

  struct Bad {
    const char* name;
    int failure;
  };
  // "   " is empty once trailing blanks go, so it gives "Bad file name or number"; reaching
  // ADD_FAILURE means nothing was thrown.
  for (const Bad& b :
       {Bad{"", kBadFileNameOrNumber}, Bad{"   ", kBadFileNameOrNumber},
        Bad{"a+b.txt", kBadFileName}, Bad{"a,b", kBadFileName},
        Bad{"C:x.txt", kDeviceUnavailable}, Bad{"a|b", kBadFileName}}) {
    try {
      ParseDosName(b.name);
      ADD_FAILURE() << b.name;
    } catch (const Failure& f) {
      EXPECT_EQ(f.number, b.failure) << b.name;
    }
  }
}

}  // namespace
}  // namespace zw
