#include "app/qt/TrayIcon.hpp"

#include <QDir>
#include <QImageReader>
#include <QKeySequence>
#include <QPixmap>
#include <QStandardPaths>

#include "app/core/Log.hpp"

namespace app::qt {
namespace {

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

// Same entries in the same places: the menu can be updated in place, which
// keeps an open menu open while the time changes.
bool sameShape(const std::vector<MenuEntry>& a, const std::vector<MenuEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].separator != b[i].separator || a[i].action != b[i].action) return false;
  return true;
}

}  // namespace

TrayIcon::TrayIcon(std::function<void(MenuAction)> perform, std::function<void()> menuWillOpen)
    : perform_(std::move(perform)), menuWillOpen_(std::move(menuWillOpen)) {
  icon_.setIcon(appIcon());
  icon_.setContextMenu(&menu_);
  QObject::connect(&menu_, &QMenu::aboutToShow, &menu_, [this] {
    if (menuWillOpen_) menuWillOpen_();
  });
}

QIcon TrayIcon::appIcon() {
  // An installed app puts its icon in hicolor, where the user's theme may
  // override it; anywhere else no theme has it, and asking would only parse
  // every theme's index at start-up to find nothing.
  static const bool installed =
      !QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                              "icons/hicolor/scalable/apps/vanto-zarn.svg")
           .isEmpty();
  // The clock as pixmaps rendered at build time: an SVG would load Qt's SVG
  // library and icon engine into the app for this one drawing.
  QIcon own;
  const QDir rendered(":/tray-icon");
  for (const QString& file : rendered.entryList(QDir::Files)) {
    // Read as PNG and nothing else: left to guess, Qt's image reader loads
    // every image plugin it has to ask each of them, the SVG one included.
    QImageReader reader(rendered.filePath(file), "png");
    reader.setAutoDetectImageFormat(false);
    own.addPixmap(QPixmap::fromImage(reader.read()));
  }
  return installed ? QIcon::fromTheme("vanto-zarn", own) : own;
}

void TrayIcon::setup(const StatusItemModel& model) {
  rebuild(model);
  icon_.show();
  if (!QSystemTrayIcon::isSystemTrayAvailable()) watchForTrayHost();
}

void TrayIcon::render(const StatusItemModel& model) {
  if (sameShape(entries_, model.menu))
    update(model);
  else
    rebuild(model);
}

void TrayIcon::rebuild(const StatusItemModel& model) {
  menu_.clear();
  actions_.clear();
  for (const MenuEntry& entry : model.menu) {
    QAction* action = entry.separator ? menu_.addSeparator() : menu_.addAction(qs(entry.title));
    if (!entry.separator) {
      MenuAction chosen = entry.action;
      QObject::connect(action, &QAction::triggered, &menu_, [this, chosen] {
        if (perform_) perform_(chosen);
      });
    }
    actions_.push_back(action);
  }
  entries_.clear();
  update(model);
}

void TrayIcon::update(const StatusItemModel& model) {
  for (size_t i = 0; i < model.menu.size(); ++i) {
    const MenuEntry& entry = model.menu[i];
    QAction* action = actions_[i];
    if (!entry.separator) {
      action->setText(qs(entry.title));
      action->setShortcut(QKeySequence(qs(entry.shortcut)));
      action->setShortcutVisibleInContextMenu(!entry.shortcut.empty());
      action->setEnabled(entry.enabled);
    }
    action->setVisible(entry.visible);
  }
  entries_ = model.menu;
  icon_.setToolTip(qs(model.trayToolTip()));
}

void TrayIcon::watchForTrayHost() {
  trayCheck_.setInterval(2000);
  QObject::connect(&trayCheck_, &QTimer::timeout, &menu_, [this] {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
      trayCheck_.stop();
      icon_.show();
      return;
    }
    if (++trayChecks_ * 2 >= kTrayWaitSeconds) {
      trayCheck_.stop();
      log("no system tray found; the app keeps tracking. Run vanto again to open its settings");
    }
  });
  trayCheck_.start();
}

}  // namespace app::qt
