/*
 * Checks the day-number rules through their results: February's length comes from today's year,
 * consecutive days stay consecutive across month ends, the leap table applies to any year, and bad
 * months, days and blank fields are repaired.
 */
#include "day_numbers.h"

#include <gtest/gtest.h>

namespace zw::daily {
namespace {

TEST(DayNumbers, MonthTableAndLeapRuleFromTodaysYear) {
  EXPECT_EQ(FillMonthTable("03-15-2024")[2], 29);
  EXPECT_EQ(FillMonthTable("03-15-2000")[2], 29);  // a year ending in 00
  EXPECT_EQ(FillMonthTable("03-15-2023")[2], 28);
  MonthTable m = FillMonthTable("01-01-2023");
  float sum = 0;
  for (int k = 1; k <= 12; ++k) sum += m[k];
  EXPECT_EQ(sum, 365);
  EXPECT_EQ(m[4] + m[6] + m[9] + m[11], 120);
}

TEST(DayNumbers, Examples) {
  MonthTable leap = FillMonthTable("01-01-2024");
  MonthTable plain = FillMonthTable("01-01-2023");
  EXPECT_EQ(TodayDayNumber("01-01-2024", leap), 1 + 365 * 2024.0f);
  EXPECT_EQ(LastOnDayNumber("12-31-2023", plain), 365 + 365 * 2023.0f);
  // The table decides February, not the date's own year, so with the leap table 12-31-2023 is day
  // 366 of its year.
  EXPECT_EQ(LastOnDayNumber("12-31-2023", leap), 366 + 365 * 2023.0f);
  // Leap days are not counted across years.
  EXPECT_EQ(LastOnDayNumber("12-31-2023", leap),
            TodayDayNumber("01-01-2024", leap));
  EXPECT_EQ(LastOnDayNumber("12-31-2022", plain) + 1,
            TodayDayNumber("01-01-2023", plain));
  // Consecutive days across each month end.
  for (const char* pair : {"01-31-2023 02-01-2023", "02-28-2023 03-01-2023",
                           "04-30-2023 05-01-2023", "11-30-2023 12-01-2023"}) {
    std::string_view p = pair;
    EXPECT_EQ(LastOnDayNumber(p.substr(0, 10), plain) + 1,
              LastOnDayNumber(p.substr(11), plain))
        << pair;
  }
  // February 31 runs on into March: 31 + 31 = 62 matches 3 + 31 + 28 = 62.
  EXPECT_EQ(LastOnDayNumber("02-31-2023", plain),
            LastOnDayNumber("03-03-2023", plain));
}

TEST(DayNumbers, RepairOfMonthAndDay) {
  MonthTable m = FillMonthTable("01-01-2023");
  EXPECT_EQ(LastOnDayNumber("00-05-2023", m), LastOnDayNumber("01-05-2023", m));
  EXPECT_EQ(LastOnDayNumber("13-05-2023", m), LastOnDayNumber("01-05-2023", m));
  EXPECT_EQ(LastOnDayNumber("03-00-2023", m), LastOnDayNumber("03-01-2023", m));
  EXPECT_EQ(LastOnDayNumber("03-32-2023", m), LastOnDayNumber("03-01-2023", m));
  // Blanks read as 0 and are repaired to month 1 and day 1, with year 0, so the number is 1.
  EXPECT_EQ(LastOnDayNumber("          ", m), 1);
  EXPECT_EQ(LastOnDayNumber(std::string(10, '\0'), m), 1);
  // The two-digit year is taken as year 24, and the day is 1 plus 59 for January and February.
  EXPECT_EQ(LastOnDayNumber("03-01-24  ", m), 1 + 59 + 365 * 24.0f);
}

}  // namespace
}  // namespace zw::daily
