#pragma once
// The tray item as data: today's time, the tooltip and the menu with its
// entries, titles and actions. The core computes it; the shell only draws it.
// A Linux tray shows no text beside its icon, so today's time is also the
// menu's first entry (disabled) and the tooltip's first line.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Clock.hpp"
#include "app/core/Paths.hpp"
#include "app/core/SettingsStore.hpp"
#include "app/core/Shell.hpp"
#include "app/core/account/Account.hpp"
#include "app/core/life/LocalServer.hpp"
#include "app/core/store/Database.hpp"
#include "app/core/store/MetaStatus.hpp"
#include "app/platform/Platform.hpp"

namespace app {

enum class MenuAction {
  none,  // the time entry and separators
  requestA11y,
  openDashboard,
  showSettings,
  showMonitoredApps,
  checkForUpdates,
  quit,
};

struct MenuEntry {
  std::string title;  // empty for a separator
  MenuAction action = MenuAction::none;
  std::string shortcut;  // as Qt writes key sequences ("Ctrl+Q"); empty for none
  bool enabled = true;
  bool visible = true;
  bool separator = false;

  bool operator==(const MenuEntry&) const = default;
};

struct StatusItemModel {
  std::string title;    // today's time; empty: the icon alone
  std::string toolTip;  // the state in words
  std::vector<MenuEntry> menu;

  // What a tray without text shows on hovering: the time, then the tooltip.
  std::string trayToolTip() const { return title.empty() ? toolTip : title + "\n" + toolTip; }
};

// The menu for `title` (hidden entry when empty) and the accessibility entry's visibility.
std::vector<MenuEntry> buildMenu(const std::string& title, bool a11yVisible);

// The server's totals as the tray shows them: the work the server does not
// have yet (`undelivered` seconds) added where the server sent its seconds,
// so that the tray never counts less than this machine does.
void shownTotals(TodayTotals& totals, int64_t undelivered);

// The tooltip while the time is shown.
std::string toolTipText(const KeyStatus& keyStatus, const std::optional<std::string>& lastToday,
                        const std::optional<std::string>& lastTodayAll);

class TrayModel {
 public:
  struct Parts {
    Database& db;
    Clock& clock;
    Platform& platform;
    const AppPaths& paths;
    const SettingsStore& settings;
    MetaStatus& status;
    Shell& shell;
  };

  explicit TrayModel(Parts parts);
  TrayModel(const TrayModel&) = delete;
  TrayModel& operator=(const TrayModel&) = delete;

  // Builds the menu and hands it to the shell (once, at launch).
  void setup();
  // The account client exists from a later launch step on; until then the key
  // counts as unknown and no totals are asked for.
  void attachAccount(Account* account) { account_ = account; }
  // The tooltip says so while this computer's server cannot be had.
  void attachLocalServer(const LocalServer* server) { localServer_ = server; }
  // Recomputes time, tooltip and the accessibility entry and asks the server
  // for today's totals. At launch, every 60 s, when the menu is about to open
  // and when a key check ends.
  void refreshStatus();

  const StatusItemModel& model() const { return model_; }
  const std::optional<std::string>& lastToday() const { return lastToday_; }
  const std::optional<std::string>& lastTodayAll() const { return lastTodayAll_; }

 private:
  void render();

  Parts p_;
  Account* account_ = nullptr;
  const LocalServer* localServer_ = nullptr;
  StatusItemModel model_;
  bool a11yVisible_ = false;
  std::optional<std::string> lastToday_, lastTodayAll_;
  // Totals still on their way hold this weakly: they change nothing once the
  // item is gone.
  std::shared_ptr<TrayModel*> alive_ = std::make_shared<TrayModel*>(this);
};

}  // namespace app
