#include "app/core/windows/MonitoredApps.hpp"

#include <set>

#include "app/core/Log.hpp"
#include "app/core/store/Today.hpp"

namespace app {

void MonitoredApps::show() {
  apps_ = listAppChoices(appChoices_, tracked_, paths_.trackedPath);
  untrackedToday_.clear();
  for (auto& app : untracked_.untrackedToday(clock_.wall())) untrackedToday_[app.bundleID] = app;
  applyFilter();
}

bool MonitoredApps::isTracked(const InstalledApp& app) const {
  return tracked_.trackedIDs().count(app.bundleID) > 0;
}

int64_t MonitoredApps::untrackedSeconds(const InstalledApp& app) const {
  auto it = untrackedToday_.find(app.bundleID);
  return it == untrackedToday_.end() ? 0 : it->second.seconds;
}

std::string MonitoredApps::timeText(const InstalledApp& app) const {
  int64_t secs = untrackedSeconds(app);
  if (isTracked(app) || secs <= 59) return "";
  return formatToday(secs);
}

const char* MonitoredApps::timeToolTip() {
  return "In front today while you were at the keyboard. Switch it on to count it.";
}

void MonitoredApps::applyFilter() {
  visible_.clear();
  for (const auto& app : apps_)
    if (showAll_ || !app.hidden || isTracked(app)) visible_.push_back(app);

  size_t hiddenCount = apps_.size() - visible_.size();
  if (hiddenCount > 0)
    countLine_ = std::to_string(visible_.size()) + " shown · " + std::to_string(hiddenCount) +
                 " accessories hidden";
  else
    countLine_ = std::to_string(visible_.size()) + " apps";

  int64_t sum = 0;
  for (const auto& [id, app] : untrackedToday_)
    if (tracked_.trackedIDs().count(id) == 0) sum += app.seconds;
  if (sum >= 60)
    untrackedLine_ = "Today, " + formatToday(sum) +
                     " in apps you don't track. Counted only on this computer; nothing about it "
                     "is uploaded.";
  else
    untrackedLine_ = "Time in apps you don't track is shown here, and only here.";
}

void MonitoredApps::toggleShowAll(bool on) {
  showAll_ = on;
  applyFilter();
}

void MonitoredApps::toggled(size_t row, bool on) {
  if (row >= visible_.size()) return;
  const std::string id = visible_[row].bundleID;
  std::set<std::string> ids = tracked_.trackedIDs();
  if (on)
    ids.insert(id);
  else
    ids.erase(id);
  tracked_.setTrackedApps(ids);
  log("monitored apps: " + std::string(on ? "added" : "removed") + " " + id + " (" +
      std::to_string(tracked_.trackedIDs().size()) + " tracked)");
  applyFilter();
}

void MonitoredApps::toggleAllApps() {
  if (visible_.empty()) return;
  std::set<std::string> ids = tracked_.trackedIDs();
  bool allOn = !ids.empty();
  for (const auto& app : visible_) allOn = allOn && ids.count(app.bundleID) > 0;
  for (const auto& app : visible_) {
    if (allOn)
      ids.erase(app.bundleID);
    else
      ids.insert(app.bundleID);
  }
  tracked_.setTrackedApps(ids);
  applyFilter();
}

}  // namespace app
