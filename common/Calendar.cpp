#include "common/Calendar.hpp"

#include <cstdio>
#include <ctime>

namespace common {
namespace {

Date dateOfTm(const struct tm& tm) {
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

Date localDate(int64_t now) {
  ::tzset();  // localtime_r need not look at $TZ again; mktime does
  time_t t = static_cast<time_t>(now);
  struct tm tm {};
  localtime_r(&t, &tm);
  return dateOfTm(tm);
}

}  // namespace

std::optional<Date> parseDate(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  auto digits = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return -1;
      v = v * 10 + (t[i] - '0');
    }
    return v;
  };
  Date d{digits(0, 4), digits(5, 2), digits(8, 2)};
  if (d.year < 1970 || d.month < 1 || d.month > 12 || d.day < 1) return std::nullopt;
  static const int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  int length = d.month == 2 && leap ? 29 : kLengths[d.month - 1];
  if (d.day > length) return std::nullopt;
  return d;
}

std::string dateText(const Date& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

// Days from civil and back, after Howard Hinnant's chrono algorithms.
int64_t dayNumber(const Date& d) {
  int64_t y = d.year - (d.month <= 2 ? 1 : 0);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t mp = (d.month + 9) % 12;
  int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Date dateOfNumber(int64_t n) {
  n += 719468;
  int64_t era = (n >= 0 ? n : n - 146096) / 146097;
  int64_t doe = n - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  return {year, month, day};
}

std::vector<LocalDay> localDaysFrom(const Date& first, int64_t count) {
  std::vector<LocalDay> out;
  for (int64_t i = 0; i < count; ++i) {
    struct tm a {
    }, b{};
    a.tm_year = b.tm_year = first.year - 1900;
    a.tm_mon = b.tm_mon = first.month - 1;
    a.tm_mday = first.day + static_cast<int>(i);
    b.tm_mday = a.tm_mday + 1;
    a.tm_isdst = b.tm_isdst = -1;  // let mktime find whether midnight itself was summer time
    LocalDay d;
    d.start = mktime(&a);
    d.end = mktime(&b);
    // mktime normalised `a` to the real date, weekday included.
    d.date = dateText(dateOfTm(a));
    d.weekday = (a.tm_wday + 6) % 7;
    out.push_back(std::move(d));
  }
  return out;
}

LocalDay localDayOf(int64_t now) {
  return localDaysFrom(localDate(now), 1).front();
}

std::vector<LocalDay> localWeekOf(int64_t now) {
  LocalDay today = localDayOf(now);
  Date monday = dateOfNumber(dayNumber(*parseDate(today.date)) - today.weekday);
  return localDaysFrom(monday, 7);
}

}  // namespace common
