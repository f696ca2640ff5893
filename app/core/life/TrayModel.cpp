#include "app/core/life/TrayModel.hpp"

#include "app/core/Settings.hpp"
#include "app/core/account/Keys.hpp"
#include "app/core/store/Today.hpp"

namespace app {

std::vector<MenuEntry> buildMenu(const std::string& title, bool a11yVisible) {
  auto entry = [](std::string text, MenuAction action, std::string shortcut = "") {
    MenuEntry e;
    e.title = std::move(text);
    e.action = action;
    e.shortcut = std::move(shortcut);
    return e;
  };
  MenuEntry separator;
  separator.separator = true;

  MenuEntry time = entry(title, MenuAction::none);
  time.enabled = false;
  time.visible = !title.empty();
  MenuEntry timeSeparator = separator;
  timeSeparator.visible = time.visible;
  MenuEntry a11y = entry("Accessibility Permission\u2026", MenuAction::requestA11y);
  a11y.visible = a11yVisible;
  return {
      time,
      timeSeparator,
      a11y,
      entry("Dashboard", MenuAction::openDashboard),
      // No shortcut: Ctrl+, stands in for the Mac's Cmd+, and means nothing
      // on a Linux desktop.
      entry("Settings\u2026", MenuAction::showSettings),
      entry("Monitored Apps\u2026", MenuAction::showMonitoredApps),
      entry("Check for Updates\u2026", MenuAction::checkForUpdates),
      separator,
      entry("Quit vanto.zarn", MenuAction::quit, "Ctrl+Q"),
  };
}

std::string toolTipText(const KeyStatus& keyStatus, const std::optional<std::string>& lastToday,
                        const std::optional<std::string>& lastTodayAll) {
  if (keyStatus.kind == KeyStatus::rejected)
    return "vanto.zarn \u2014 the server rejected your key; see Settings";
  if (lastToday && lastTodayAll)
    return "vanto.zarn \u2014 work " + *lastToday + " \u00b7 everything tracked " + *lastTodayAll;
  if (lastToday) return "vanto.zarn \u2014 today's work " + *lastToday;
  return "vanto.zarn \u2014 today's work (time on a project)";
}

void shownTotals(TodayTotals& totals, int64_t undelivered) {
  if (undelivered <= 0) return;
  if (totals.projectSeconds) totals.projects = formatToday(*totals.projectSeconds + undelivered);
  if (totals.allSeconds) totals.all = formatToday(*totals.allSeconds + undelivered);
}

TrayModel::TrayModel(Parts parts) : p_(parts) {}

void TrayModel::setup() {
  a11yVisible_ = !p_.platform.accessibilityTrusted();
  model_.menu = buildMenu(model_.title, a11yVisible_);
  p_.shell.setupStatusItem(model_);
}

void TrayModel::render() {
  model_.menu = buildMenu(model_.title, a11yVisible_);
  auto addNote = [this](const std::string& text) {
    const std::string note = "\n" + text;
    if (model_.toolTip.find(note) == std::string::npos) model_.toolTip += note;
  };
  // Nothing is being recorded from windows; the user should not have to guess why.
  if (!p_.platform.frontWindowAvailable()) addNote(kFrontWindowUnavailable);
  if (localServer_) {
    if (std::string line = localServer_->problemLine(); !line.empty()) addNote(line);
  }
  p_.shell.renderStatusItem(model_);
}

void TrayModel::refreshStatus() {
  bool trusted = p_.platform.accessibilityTrusted();
  a11yVisible_ = !trusted;
  if (p_.status.lastAccessibility() != trusted) p_.status.publishStatus();

  KeyStatus unknown;
  const KeyStatus& key = account_ ? account_->keyStatus() : unknown;
  if (hasValidKey(p_.paths) && settings::showTodayInStatusBar(p_.settings)) {
    model_.title = lastToday_ ? *lastToday_ : formatToday(todaySeconds(p_.db, p_.clock.wall()));
    model_.toolTip = toolTipText(key, lastToday_, lastTodayAll_);
    render();
    if (account_) {
      std::weak_ptr<TrayModel*> alive = alive_;
      account_->fetchToday([alive](TodayTotals totals) {
        auto self = alive.lock();
        if (!self || !totals.projects) return;
        TrayModel& item = **self;
        if (!hasValidKey(item.p_.paths)) return;
        shownTotals(totals, undeliveredSeconds(item.p_.db, item.p_.clock.wall()));
        item.lastToday_ = std::move(totals.projects);
        item.lastTodayAll_ = std::move(totals.all);
        item.model_.title = *item.lastToday_;
        KeyStatus none;
        item.model_.toolTip = toolTipText(item.account_ ? item.account_->keyStatus() : none,
                                          item.lastToday_, item.lastTodayAll_);
        item.render();
      });
    }
  } else {
    lastToday_.reset();
    lastTodayAll_.reset();
    model_.title.clear();
    model_.toolTip = hasValidKey(p_.paths) ? "vanto.zarn"
                                           : "vanto.zarn \u2014 enter your tessel key in Settings";
    render();
  }
  p_.shell.refreshSettingsWindowIfVisible();
}

}  // namespace app
