/*
 * Turns date texts "MM-DD-YYYY" into day numbers and parses them into Dates. FillMonthTable builds
 * the month lengths once from today's text and must come first, because TodayDayNumber and
 * LastOnDayNumber both pass that table to DayNumber. DayNumber adds the day, the length of every
 * earlier month and 365 per year. LastOnDayNumber repairs a bad month or day first, while DateOf
 * refuses any text it cannot read whole.
 */
#include "day_numbers.h"

#include <cmath>

#include "failure.h"
#include "text_fields.h"

namespace zw::daily {
namespace {

float Value(std::string_view text) { return ToSingle(NumericValue(text)); }

float DayNumber(float month, float day, float year, const MonthTable& months) {
  float before = 0;
  // Month 3 adds months[1] and months[2], so before = 31 + 28 = 59.
  for (float k = 1; k <= month - 1; ++k) {
    // Only a month of 14 or more reaches k = 13, and this check fails it with kSubscriptOutOfRange
    // before index 13 is read.
    if (k > 12) Fail(kSubscriptOutOfRange);
    before += months[static_cast<size_t>(k)];
  }
  return day + before + 365 * year;
}

}  // namespace

MonthTable FillMonthTable(std::string_view today) {
  MonthTable months;
  months.fill(31);
  months[2] = 28;
  float yy = Value(RightPart(today, 2));
  float quarter = yy / 4;
  // "24" gives 6 and "23" gives 5.75, so only years whose last two digits divide by 4 get 29 days.
  if (quarter == std::floor(quarter)) months[2] = 29;
  for (int month : {4, 6, 9, 11}) months[month] = 30;
  return months;
}

float TodayDayNumber(std::string_view today, const MonthTable& months) {
  return DayNumber(Value(today), Value(MiddlePart(today, 4, 2)),
                   Value(RightPart(today, 4)), months);
}

float LastOnDayNumber(std::string_view field, const MonthTable& months) {
  float month = Value(field);
  if (month > 12 || month < 1) month = 1;
  float day = Value(MiddlePart(field, 4, 2));
  float year = Value(MiddlePart(field, 7, 4));
  if (day < 1 || day > 31) day = 1;
  return DayNumber(month, day, year, months);
}

std::optional<Date> DateOf(std::string_view text) {
  if (text.size() != 10 || text[2] != text[5] ||
      (text[2] != '-' && text[2] != '/')) {
    return std::nullopt;
  }
  auto number = [&](size_t at, size_t digits) {
    int value = 0;
    for (size_t i = at; i < at + digits; ++i) {
      // A non-digit makes the part -1, which the range check below refuses for the year, month and
      // day alike.
      if (text[i] < '0' || text[i] > '9') return -1;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  // Parts are taken by position: "12/31/2023" gives year 2023, month 12, day 31.
  Date date{number(6, 4), number(0, 2), number(3, 2)};
  if (date.year < 0 || date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > 31) {
    return std::nullopt;
  }
  return date;
}

}  // namespace zw::daily
