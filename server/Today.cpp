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

#include "counting/Spans.hpp"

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

}  // namespace

Day localDay(const std::string& zone, int64_t now) {
  return inZone(zone, [&] { return common::localDayOf(now); });
}

std::vector<Day> localWeek(const std::string& zone, int64_t now) {
  return inZone(zone, [&] { return common::localWeekOf(now); });
}

std::vector<Day> localDays(const std::string& zone, const Date& from, const Date& to) {
  int64_t count = dayNumber(to) - dayNumber(from) + 1;
  if (count <= 0) return {};
  return inZone(zone, [&] { return common::localDaysFrom(from, count); });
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

bool knownZone(const std::string& zone) {
  return safeZoneName(zone) && ::access(("/usr/share/zoneinfo/" + zone).c_str(), R_OK) == 0;
}

Totals countDay(const std::vector<StoredRow>& stored, const Day& day) {
  std::vector<counting::Row> rows;
  rows.reserve(stored.size());
  for (const StoredRow& r : stored) {
    counting::Row row;
    row.ts = static_cast<int64_t>(std::floor(r.time));
    row.durationMS = r.durationMs;
    row.counted = r.counted;
    row.work = !r.project.empty() || !r.site.empty();
    row.site = r.site;
    row.tool = r.tool;
    rows.push_back(std::move(row));
  }
  auto end = static_cast<double>(day.end);
  std::vector<counting::Span> spans =
      counting::countSpans(std::move(rows), counting::kIdleTimeout, end);
  spans = counting::stickyWork(std::move(spans), counting::kIdleTimeout);
  Totals t;
  for (const counting::Span& s : spans) {
    auto secs = static_cast<int64_t>(std::min(end, s.end) -
                                     std::max(static_cast<double>(day.start), s.start));
    if (secs <= 0) continue;
    t.allSeconds += secs;
    if (s.work) t.projectSeconds += secs;
  }
  return t;
}

}  // namespace server
