#include "app/core/sampling/Untracked.hpp"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace app {
namespace {

constexpr int64_t kIdleAllowance = 900;  // seconds without input that still count
constexpr double kMaxIncrement = 10.0;   // a stalled gap counts at most this much
constexpr double kFlushInterval = 30.0;
constexpr double kKeepSeconds = 7'776'000;  // 90 days

constexpr const char* kUpsert =
    "INSERT INTO untracked_day(day, app_id, app, seconds) VALUES (?, ?, ?, ?)\n"
    "ON CONFLICT(day, app_id) DO UPDATE SET seconds = seconds + excluded.seconds, app = "
    "excluded.app;";

}  // namespace

std::string localDayKey(double unixSeconds) {
  tzset();  // follow a change of time zone, as the calendar does
  struct tm local {};
  time_t t = static_cast<time_t>(std::floor(unixSeconds));
  int year = 0, month = 0, day = 0;
  if (std::isfinite(unixSeconds) && localtime_r(&t, &local)) {
    year = local.tm_year + 1900;
    month = local.tm_mon + 1;
    day = local.tm_mday;
  }
  char key[32];
  std::snprintf(key, sizeof key, "%04d-%02d-%02d", year, month, day);
  return key;
}

int64_t roundSeconds(double seconds) {
  return static_cast<int64_t>(std::llround(seconds));
}

void Untracked::accrueUntracked(const std::optional<std::string>& id,
                                const std::optional<std::string>& name, int64_t idle, double since,
                                double now) {
  if (!(since > 0) || idle > kIdleAllowance) return;
  double increment = std::min(now - since, kMaxIncrement);
  if (!(increment > 0)) return;
  std::string key = id ? *id : name ? *name : std::string();
  if (key.empty()) return;
  auto [it, inserted] = pending_.try_emplace(key, Pending{name ? *name : key, 0});
  it->second.seconds += increment;
  if (now - flushedMono_ >= kFlushInterval) flushUntracked(now);
}

void Untracked::flushUntracked(double now) {
  flushedMono_ = now;
  if (pending_.empty()) return;
  std::string day = localDayKey(clock_.wall());
  common::Stmt upsert(db_.db(), kUpsert);
  if (!upsert.ok()) return;  // kept for a later flush
  for (const auto& [key, entry] : pending_) {
    int64_t seconds = roundSeconds(entry.seconds);
    if (seconds <= 0) continue;
    upsert.reset();
    upsert.bind(1, day).bind(2, key).bind(3, entry.name).bind(4, seconds);
    upsert.step();
  }
  pending_.clear();
}

void Untracked::pruneUntracked(double nowWall) {
  common::Stmt prune(db_.db(), "DELETE FROM untracked_day WHERE day < ?;");
  if (!prune.ok()) return;
  prune.bind(1, localDayKey(nowWall - kKeepSeconds)).run();
}

std::vector<UntrackedApp> Untracked::untrackedToday(double nowWall) const {
  std::map<std::string, UntrackedApp> byKey;
  common::Stmt today(db_.db(), "SELECT app_id, app, seconds FROM untracked_day WHERE day = ?;");
  if (today.ok()) {
    today.bind(1, localDayKey(nowWall));
    while (today.step() == SQLITE_ROW) {
      std::string id = today.text(0);
      std::string name = today.optText(1).value_or(id);
      byKey[id] = UntrackedApp{id, name, today.int64(2)};
    }
  }
  for (const auto& [key, entry] : pending_) {
    int64_t seconds = roundSeconds(entry.seconds);
    auto it = byKey.find(key);
    if (it != byKey.end())
      it->second.seconds += seconds;
    else
      byKey[key] = UntrackedApp{key, entry.name, seconds};
  }
  std::vector<UntrackedApp> apps;
  for (auto& [key, app] : byKey)
    if (app.seconds >= 1) apps.push_back(std::move(app));
  std::stable_sort(apps.begin(), apps.end(), [](const UntrackedApp& a, const UntrackedApp& b) {
    return a.seconds > b.seconds;
  });
  return apps;
}

}  // namespace app
