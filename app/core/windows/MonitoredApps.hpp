#pragma once
// The monitored apps window's state and texts: every app choice with its
// switch, accessories hidden unless asked, Toggle All, and beside each
// untracked app how long it was in front today, so the user sees what
// switching it on would count. Every switch is saved at once.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/core/Clock.hpp"
#include "app/core/Paths.hpp"
#include "app/core/catalogue/InstalledApps.hpp"
#include "app/core/sampling/TrackedApps.hpp"
#include "app/core/sampling/Untracked.hpp"

namespace app {

class MonitoredApps {
 public:
  MonitoredApps(const AppPaths& paths, TrackedApps& tracked, Untracked& untracked, Clock& clock,
                std::function<std::vector<InstalledApp>()> appChoices)
      : paths_(paths),
        tracked_(tracked),
        untracked_(untracked),
        clock_(clock),
        appChoices_(std::move(appChoices)) {}

  // Reloads the choices and today's untracked times; the first showing
  // creates the tracked file with the suggested apps.
  void show();

  const std::vector<InstalledApp>& visible() const { return visible_; }
  bool showAll() const { return showAll_; }
  bool isTracked(const InstalledApp& app) const;
  // The row's time ("" unless untracked for more than 59 seconds today).
  std::string timeText(const InstalledApp& app) const;
  static const char* timeToolTip();
  const std::string& countLine() const { return countLine_; }
  const std::string& untrackedLine() const { return untrackedLine_; }

  void toggleShowAll(bool on);
  void toggled(size_t row, bool on);
  void toggleAllApps();

 private:
  void applyFilter();
  int64_t untrackedSeconds(const InstalledApp& app) const;

  const AppPaths& paths_;
  TrackedApps& tracked_;
  Untracked& untracked_;
  Clock& clock_;
  std::function<std::vector<InstalledApp>()> appChoices_;

  bool showAll_ = false;
  std::vector<InstalledApp> apps_, visible_;
  std::map<std::string, UntrackedApp> untrackedToday_;
  std::string countLine_, untrackedLine_;
};

}  // namespace app
