#pragma once
// The monitored apps window: one row per app choice with its switch, today's
// untracked time beside untracked apps, "Show all", "Toggle All" and the count
// and summary lines. Renders its MonitoredApps controller.

#include <QWidget>

#include "app/core/windows/MonitoredApps.hpp"

class QCheckBox;
class QLabel;
class QScrollArea;

namespace app::qt {

class MonitoredAppsWindow : public QWidget {
 public:
  explicit MonitoredAppsWindow(MonitoredApps& apps, QWidget* parent = nullptr);

  void present();
  void updateView();

 private:
  MonitoredApps& apps_;
  QScrollArea* list_;
  QLabel* untracked_;
  QCheckBox* showAll_;
  QLabel* count_;
};

}  // namespace app::qt
