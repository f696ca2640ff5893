#pragma once
// Calendar dates and local days, as the reports of both programs name and
// count them: "YYYY-MM-DD", day numbers, and the local days of the process's
// time zone ($TZ), whose midnights mktime finds (so a day is 23 or 25 hours
// long on the nights the clocks change).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

struct Date {
  int year = 0, month = 0, day = 0;
  bool operator==(const Date&) const = default;
};

struct LocalDay {
  int64_t start = 0;  // Unix seconds of local midnight
  int64_t end = 0;    // the next local midnight
  std::string date;   // "YYYY-MM-DD"; "" where the day was made by hand
  int weekday = 0;    // 0 Monday ... 6 Sunday
};

// "YYYY-MM-DD" of a real calendar day between the years 1970 and 9999; none otherwise.
std::optional<Date> parseDate(std::string_view text);
std::string dateText(const Date& d);
// Days since 1970-01-01 (negative before), and back.
int64_t dayNumber(const Date& d);
Date dateOfNumber(int64_t n);

// `count` local days from `first`, in the process's time zone.
std::vector<LocalDay> localDaysFrom(const Date& first, int64_t count);
// The local day holding `now`, and Monday to Sunday of its week.
LocalDay localDayOf(int64_t now);
std::vector<LocalDay> localWeekOf(int64_t now);

}  // namespace common
