#include "cli/store/Today.hpp"

#include <ctime>

namespace cli::store {
Time LocalMidnight(Time now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&t, &local);
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  local.tm_isdst = -1;  // let the zone decide: midnight may be in another offset than now
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

bool TodaySeconds(DB& db, Time now, int64_t* secs, std::string* err) {
  const Time midnight = LocalMidnight(now);
  std::vector<Heartbeat> rows;
  if (!HeartbeatsFrom(db, midnight - kIdleTimeout, &rows, err)) return false;
  std::vector<Span> spans =
      StickyProject(CountSpans(std::move(rows), kIdleTimeout, now), kIdleTimeout);
  ProjectShares shares = Projects(spans, midnight, now + std::chrono::seconds(60));
  *secs = 0;
  for (const ProjectStat& s : shares.stats) *secs += s.Secs;
  return true;
}

}  // namespace cli::store
