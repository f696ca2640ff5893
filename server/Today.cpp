#include "server/Today.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>

#include <unistd.h>

#include "app/core/store/Today.hpp"

namespace server {
namespace {

// glibc reads the zone from $TZ only, so switching zones means switching the
// process environment; one lock keeps concurrent requests from seeing each other's.
std::mutex tzMutex;

bool safeZoneName(const std::string& zone) {
  if (zone.empty() || zone.front() == '/' || zone.find("..") != std::string::npos) return false;
  for (char c : zone)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-' ||
          c == '+'))
      return false;
  return true;
}

std::string plural(int64_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

namespace {

// Runs `f` with the process's local time zone set to `zone` (UTC when unsafe).
template <class F>
auto inZone(const std::string& zone, F f) {
  std::lock_guard lock(tzMutex);
  std::optional<std::string> old;
  if (const char* tz = std::getenv("TZ")) old = tz;
  ::setenv("TZ", safeZoneName(zone) ? zone.c_str() : "UTC", 1);
  ::tzset();
  auto result = f();
  if (old)
    ::setenv("TZ", old->c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
  return result;
}

// `count` local days from the date in `first` (only its year, month and day are read).
std::vector<Day> daysFrom(const struct tm& first, int64_t count) {
  struct tm tm {};
  tm.tm_year = first.tm_year;
  tm.tm_mon = first.tm_mon;
  tm.tm_mday = first.tm_mday;
  std::vector<Day> out;
  for (int64_t i = 0; i < count; ++i) {
    struct tm a = tm, b = tm;
    a.tm_mday += static_cast<int>(i);
    b.tm_mday += static_cast<int>(i) + 1;
    a.tm_isdst = b.tm_isdst = -1;  // let mktime find whether midnight itself was summer time
    Day d;
    d.start = mktime(&a);
    d.end = mktime(&b);
    // mktime normalised `a` to the real date, weekday included.
    d.date = dateText({a.tm_year + 1900, a.tm_mon + 1, a.tm_mday});
    d.weekday = (a.tm_wday + 6) % 7;
    out.push_back(std::move(d));
  }
  return out;
}

// The local days from the one holding `now`, from its Monday when asked, `count` of them.
std::vector<Day> days(int64_t now, bool fromMonday, int count) {
  time_t t = static_cast<time_t>(now);
  struct tm tm {};
  localtime_r(&t, &tm);
  if (fromMonday) {
    tm.tm_mday -= (tm.tm_wday + 6) % 7;
    tm.tm_hour = 12;  // any hour normalises to the date; noon is never skipped
    tm.tm_isdst = -1;
    mktime(&tm);
  }
  return daysFrom(tm, count);
}

}  // namespace

Day localDay(const std::string& zone, int64_t now) {
  return inZone(zone, [&] { return days(now, false, 1); }).front();
}

std::vector<Day> localWeek(const std::string& zone, int64_t now) {
  return inZone(zone, [&] { return days(now, true, 7); });
}

std::vector<Day> localDays(const std::string& zone, const Date& from, const Date& to) {
  int64_t count = dayNumber(to) - dayNumber(from) + 1;
  if (count <= 0) return {};
  struct tm first {};
  first.tm_year = from.year - 1900;
  first.tm_mon = from.month - 1;
  first.tm_mday = from.day;
  return inZone(zone, [&] { return daysFrom(first, count); });
}

std::vector<std::string> localClocks(const std::string& zone, const std::vector<int64_t>& times) {
  return inZone(zone, [&] {
    std::vector<std::string> out;
    for (int64_t t : times) {
      time_t tt = static_cast<time_t>(t);
      struct tm tm {};
      localtime_r(&tt, &tm);
      char buf[8];
      std::snprintf(buf, sizeof buf, "%02d:%02d", tm.tm_hour, tm.tm_min);
      out.push_back(buf);
    }
    return out;
  });
}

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

// Days from civil, after Howard Hinnant's chrono algorithms.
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
  // The inverse of dayNumber, after the same algorithms.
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

bool knownZone(const std::string& zone) {
  return safeZoneName(zone) && ::access(("/usr/share/zoneinfo/" + zone).c_str(), R_OK) == 0;
}

std::string durationText(int64_t secs) {
  int64_t h = secs / 3600, m = secs % 3600 / 60;
  if (h > 0) return plural(h, "hr") + " " + plural(m, "min");
  if (m > 0) return plural(m, "min");
  return plural(secs, "sec");
}

Totals countDay(const std::vector<StoredRow>& stored, const Day& day) {
  std::vector<app::Row> rows;
  rows.reserve(stored.size());
  for (const StoredRow& r : stored) {
    app::Row row;
    row.ts = static_cast<int64_t>(std::floor(r.time));
    row.durationMS = r.durationMs;
    row.counted = r.counted;
    row.work = !r.project.empty() || !r.site.empty();
    row.site = r.site;
    row.tool = r.tool;
    rows.push_back(std::move(row));
  }
  auto end = static_cast<double>(day.end);
  std::vector<app::Span> spans = app::countSpans(std::move(rows), app::kIdleTimeout, end);
  spans = app::stickyWork(std::move(spans), app::kIdleTimeout);
  Totals t;
  for (const app::Span& s : spans) {
    auto secs = static_cast<int64_t>(std::min(end, s.end) -
                                     std::max(static_cast<double>(day.start), s.start));
    if (secs <= 0) continue;
    t.allSeconds += secs;
    if (s.work) t.projectSeconds += secs;
  }
  return t;
}

}  // namespace server
