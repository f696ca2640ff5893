#include "tools/devserver/Today.hpp"

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>

namespace devserver {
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

Day localDay(const std::string& zone, int64_t now) {
  std::lock_guard lock(tzMutex);
  std::optional<std::string> old;
  if (const char* tz = std::getenv("TZ")) old = tz;
  ::setenv("TZ", safeZoneName(zone) ? zone.c_str() : "UTC", 1);
  ::tzset();

  time_t t = static_cast<time_t>(now);
  struct tm tm {};
  localtime_r(&t, &tm);
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  Day day;
  day.start = mktime(&tm);
  tm.tm_mday += 1;
  tm.tm_isdst = -1;
  day.end = mktime(&tm);

  if (old)
    ::setenv("TZ", old->c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
  return day;
}

std::string durationText(int64_t secs) {
  int64_t h = secs / 3600, m = secs % 3600 / 60;
  if (h > 0) return plural(h, "hr") + " " + plural(m, "min");
  if (m > 0) return plural(m, "min");
  return plural(secs, "sec");
}

}  // namespace devserver
