#pragma once
// The status item in the desktop's tray: the clock icon, the tooltip and the
// menu, drawn from the core's StatusItemModel. Choosing an entry and opening
// the menu are handed back to the core. When the desktop has no tray host at
// launch, the icon stays ready (Qt docks it once a tray appears) and the
// absence is logged once if none turns up for a while.

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <vector>

#include "app/core/life/TrayModel.hpp"

namespace app::qt {

class TrayIcon {
 public:
  // How long the tray host is looked for at launch before its absence is logged.
  static constexpr int kTrayWaitSeconds = 60;

  TrayIcon(std::function<void(MenuAction)> perform, std::function<void()> menuWillOpen);

  void setup(const StatusItemModel& model);
  void render(const StatusItemModel& model);

  // The shipped clock, or the theme's icon of the same name where it has one.
  static QIcon appIcon();

 private:
  void rebuild(const StatusItemModel& model);
  void update(const StatusItemModel& model);
  void watchForTrayHost();

  std::function<void(MenuAction)> perform_;
  std::function<void()> menuWillOpen_;
  QSystemTrayIcon icon_;
  QMenu menu_;
  std::vector<QAction*> actions_;
  std::vector<MenuEntry> entries_;
  QTimer trayCheck_;
  int trayChecks_ = 0;
};

}  // namespace app::qt
