#include "app/core/windows/MonitoredApps.hpp"

#include "app/core/store/Today.hpp"

namespace app {

void MonitoredApps::show() {
  list_.reload();
  untrackedToday_.clear();
  for (auto& app : untracked_.untrackedToday(clock_.wall())) untrackedToday_[app.bundleID] = app;
  refreshLines();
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

void MonitoredApps::refreshLines() {
  size_t shown = list_.visible().size();
  size_t hiddenCount = list_.all().size() - shown;
  if (hiddenCount > 0)
    countLine_ =
        std::to_string(shown) + " shown · " + std::to_string(hiddenCount) + " accessories hidden";
  else
    countLine_ = std::to_string(shown) + " apps";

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
  list_.toggleShowAll(on);
  refreshLines();
}

void MonitoredApps::toggled(size_t row, bool on) {
  list_.toggled(row, on);
  refreshLines();
}

void MonitoredApps::toggleAllApps() {
  list_.toggleAllApps();
  refreshLines();
}

}  // namespace app
