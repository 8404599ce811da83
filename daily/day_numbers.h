// Day numbers: 365 days a year plus the day of the year, from a date text
// "MM-DD-YYYY". How long a player stayed away is the difference of two day
// numbers. The leap rule comes from today's year alone.
#ifndef ZW_DAILY_DAY_NUMBERS_H_
#define ZW_DAILY_DAY_NUMBERS_H_

#include <array>
#include <compare>
#include <optional>
#include <string_view>

namespace zw::daily {

// Days of months 1 to 12 (index 0 is unused).
using MonthTable = std::array<float, 13>;

// The month lengths of the run, with February's from the last two digits of
// today's date text (29 when they divide by 4).
MonthTable FillMonthTable(std::string_view today);

// The day number of today's date text, taken as it stands.
float TodayDayNumber(std::string_view today, const MonthTable& months);

// The day number of a roster record's last-on date field, with a month
// outside 1..12 and a day outside 1..31 taken as 1.
float LastOnDayNumber(std::string_view field, const MonthTable& months);

// A calendar date, in the order of time.
struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
  auto operator<=>(const Date&) const = default;
};

// The date of a text "MM-DD-YYYY" or "MM/DD/YYYY" (ten characters, digits
// and one kind of separator, month 1..12, day 1..31), as the daily file's
// first line and the date text hold it; nothing for any other text.
std::optional<Date> DateOf(std::string_view text);

}  // namespace zw::daily

#endif  // ZW_DAILY_DAY_NUMBERS_H_
