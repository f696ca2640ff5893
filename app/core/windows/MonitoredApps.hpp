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
#include "app/core/windows/AppChoiceList.hpp"

namespace app {

class MonitoredApps {
 public:
  MonitoredApps(const AppPaths& paths, TrackedApps& tracked, Untracked& untracked, Clock& clock,
                std::function<std::vector<InstalledApp>()> appChoices)
      : tracked_(tracked),
        untracked_(untracked),
        clock_(clock),
        list_(paths, tracked, std::move(appChoices)) {}

  // Reloads the choices and today's untracked times; the first showing
  // creates the tracked file with the suggested apps.
  void show();

  const std::vector<InstalledApp>& visible() const { return list_.visible(); }
  bool showAll() const { return list_.showAll(); }
  bool isTracked(const InstalledApp& app) const { return list_.isTracked(app); }
  // The row's time ("" unless untracked for more than 59 seconds today).
  std::string timeText(const InstalledApp& app) const;
  static const char* timeToolTip();
  const std::string& countLine() const { return countLine_; }
  const std::string& untrackedLine() const { return untrackedLine_; }

  void toggleShowAll(bool on);
  void toggled(size_t row, bool on);
  void toggleAllApps();

 private:
  void refreshLines();
  int64_t untrackedSeconds(const InstalledApp& app) const;

  TrackedApps& tracked_;
  Untracked& untracked_;
  Clock& clock_;
  AppChoiceList list_;
  std::map<std::string, UntrackedApp> untrackedToday_;
  std::string countLine_, untrackedLine_;
};

}  // namespace app
