#pragma once
// The list of app choices with a switch each, as the setup wizard's apps step
// and the monitored apps window show it: accessories hidden unless asked (and
// unless tracked), every switch saved at once to the tracked file.

#include <functional>
#include <string>
#include <vector>

#include "app/core/Paths.hpp"
#include "app/core/catalogue/InstalledApps.hpp"
#include "app/core/sampling/TrackedApps.hpp"

namespace app {

class AppChoiceList {
 public:
  AppChoiceList(const AppPaths& paths, TrackedApps& tracked,
                std::function<std::vector<InstalledApp>()> appChoices)
      : paths_(paths), tracked_(tracked), appChoices_(std::move(appChoices)) {}

  // Lists the choices again; the first listing creates the tracked file with
  // the suggested apps.
  void reload();

  const std::vector<InstalledApp>& all() const { return apps_; }
  const std::vector<InstalledApp>& visible() const { return visible_; }
  bool showAll() const { return showAll_; }
  bool isTracked(const InstalledApp& app) const;

  void toggleShowAll(bool on);
  void toggled(size_t row, bool on);
  // Every visible app off when all of them are on, else every one on.
  void toggleAllApps();

 private:
  void applyFilter();

  const AppPaths& paths_;
  TrackedApps& tracked_;
  std::function<std::vector<InstalledApp>()> appChoices_;
  bool showAll_ = false;
  std::vector<InstalledApp> apps_, visible_;
};

}  // namespace app
