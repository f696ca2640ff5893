#include "app/core/windows/Onboarding.hpp"

#include <algorithm>
#include <cstdio>

#include "app/core/Log.hpp"
#include "app/core/Settings.hpp"
#include "app/core/account/Keys.hpp"
#include "app/core/account/Requests.hpp"
#include "app/core/life/LocalServer.hpp"
#include "app/core/sampling/Characters.hpp"
#include "app/core/windows/KeyField.hpp"
#include "common/Text.hpp"

namespace app {
namespace {

std::string trimmed(const std::string& text) {
  return std::string(trimWhitespaceAndNewlines(text));
}

}  // namespace

Onboarding::Onboarding(const AppPaths& paths, SettingsStore& settings, Account& account,
                       TrackedApps& tracked, TrackedSites& sites, Platform& platform,
                       Scheduler& scheduler, std::function<std::vector<InstalledApp>()> appChoices,
                       Hooks hooks)
    : paths_(paths),
      settings_(settings),
      account_(account),
      tracked_(tracked),
      platform_(platform),
      scheduler_(scheduler),
      hooks_(std::move(hooks)),
      apps_(paths, tracked, std::move(appChoices)),
      // The keyboard focus moves after the step is drawn again (see addSite).
      sites_(sites, nullptr, TrackedSitesList::Saving::onSave),
      alive_(std::make_shared<Onboarding*>(this)) {}

Onboarding::~Onboarding() {
  *alive_ = nullptr;
}

const std::vector<std::string>& Onboarding::steps() {
  static const std::vector<std::string> labels = {
      "Welcome",        "Tessel key",     "Your name", "Accessibility",
      "Monitored apps", "Browser config", "Done"};
  return labels;
}

Onboarding::StepText Onboarding::stepText(int step) {
  switch (step) {
    case welcomeStep:
      return {"Step 01 · Welcome", "Let's get you counted.",
              "A few short screens. Cancel any time; nothing is recorded until you finish the key "
              "and app steps.",
              "vanto.zarn counts the minutes you were actually working and turns them into "
              "projects. This sets up this computer: your key, which apps are tracked, and any "
              "browser sites you want to count."};
    case keyStep:
      return {"Step 02 · Tessel key", "Your account.",
              "A tessel key is your account's key: six groups of four characters that let this "
              "computer upload to your account. On your own, use this computer's account: one "
              "click, no password. In a team, paste the key from your server's dashboard (its "
              "Settings page) and name the server.",
              ""};
    case nameStep:
      return {"Step 03 · Your name", "What should we call you?",
              "This is how you appear across vanto.zarn, instead of your email. It is unique, so "
              "pick one no one else has.",
              ""};
    case accessibilityStep:
      return {"Step 04 · Accessibility", "Read window titles.",
              "Projects come from window titles. On X11 they are readable without a permission; "
              "a Wayland desktop has to show vanto.zarn its front window.",
              ""};
    case appsStep:
      return {"Step 05 · Monitored apps", "Choose what is tracked.",
              "Only the apps switched on are ever recorded. Common work apps are pre-ticked; Show "
              "all reveals accessories.",
              ""};
    case sitesStep:
      return {"Step 06 · Browser config", "Track specific sites.",
              "Add the sites you work in. The timer only runs when one is active in a tracked "
              "browser. Click the x on a row to remove it.",
              ""};
    default:
      return {"Step 07 · Online", "You're set.",
              "vanto.zarn starts counting the moment you are in a tracked app. Your first minutes "
              "land on the dashboard within a minute.",
              "You can reopen any of this later from the tray icon's menu: Monitored Apps…, and "
              "Settings… with Tracked Sites… inside."};
  }
}

Onboarding::RailState Onboarding::railState(int row) const {
  if (row < step_) return RailState::done;
  return row == step_ ? RailState::current : RailState::later;
}

std::string Onboarding::railMarker(int row) const {
  if (row < step_) return "✓";
  char text[8];
  std::snprintf(text, sizeof text, "%02d", row + 1);
  return text;
}

std::string Onboarding::nextTitle() const {
  if (step_ == welcomeStep) return "Begin";
  return step_ == doneStep ? "Finish" : "Next";
}

std::string Onboarding::footNote() const {
  return step_ == doneStep ? "" : "cancel any time";
}

void Onboarding::changed() {
  if (hooks_.changed) hooks_.changed();
}

void Onboarding::show() {
  sitesLoaded_ = false;
  render();
}

void Onboarding::render() {
  switch (step_) {
    case keyStep: {
      keyText_ = readKey(paths_);
      std::string server = serverBaseURL(settings_, paths_);
      serverText_ = server == localServerURL() ? "" : server;
      break;
    }
    case nameStep:
      if (nameText_.empty()) nameText_ = settings::text(settings_, settings::kName).value_or("");
      refreshNameState();
      break;
    case accessibilityStep:
      refreshA11y();
      break;
    case appsStep:
      apps_.reload();
      break;
    case doneStep:
      tracked_.reloadTrackedIfNeeded();
      // On by default; a setup run again shows what is in place.
      launchAtLogin_ = !settings::launchAtLoginAutoApplied(settings_) ||
                       !hooks_.launchAtLoginEnabled || hooks_.launchAtLoginEnabled();
      break;
    case sitesStep:
      if (!sitesLoaded_) {
        sites_.show();
        sitesLoaded_ = true;
      }
      break;
    default:
      break;
  }
  changed();
}

void Onboarding::next() {
  if (step_ == doneStep) return finish();
  if (nameBusy_) return;
  if (step_ == sitesStep) sites_.save();
  if (step_ == nameStep) return submitName();
  advance();
}

void Onboarding::advance() {
  if (step_ == appsStep) tracked_.reloadTrackedIfNeeded();
  step_ = std::min(step_ + 1, int(doneStep));
  if (step_ == accessibilityStep && !a11yStepNeeded()) ++step_;
  render();
}

void Onboarding::back() {
  step_ = std::max(step_ - 1, 0);
  if (step_ == accessibilityStep && !a11yStepNeeded()) --step_;
  render();
}

void Onboarding::cancel() {
  if (hooks_.close) hooks_.close();
}

void Onboarding::finish() {
  settings_.setValue(settings::kOnboarded, true);
  if (hooks_.close) hooks_.close();
  if (hooks_.setLaunchAtLogin) hooks_.setLaunchAtLogin(launchAtLogin_);
  if (hooks_.refreshStatus) hooks_.refreshStatus();
}

// --- Key step.

void Onboarding::keyEdited(const std::string& text) {
  keyText_ = text;
  bool plausible = storeTypedKey(paths_, account_, text, " (setup wizard)");
  if (hooks_.refreshStatus) hooks_.refreshStatus();
  if (plausible) {
    std::weak_ptr<Onboarding*> self = alive_;
    account_.verifyKey([self](KeyStatus) {
      if (auto p = self.lock(); p && *p) (*p)->changed();
    });
  }
}

StateLine Onboarding::keyState() const {
  const KeyStatus& status = account_.keyStatus();
  switch (keyVerdict(keyText_, status)) {
    case KeyVerdict::none:
      return {"no key yet — nothing is tracked", Tone::muted};
    case KeyVerdict::malformed:
      return {"✗ not a tessel key (expected XXXX-XXXX-XXXX-XXXX-XXXX-XXXX)", Tone::red};
    case KeyVerdict::rejected:
      return {"✗ the server rejected this key — regenerate it", Tone::red};
    case KeyVerdict::offline:
      return {"⚠ saved — server unreachable at " + serverBaseURL(settings_, paths_) +
                  ", verifies on the next upload",
              Tone::orange};
    case KeyVerdict::verified:
      if (status.email.empty()) return {"✓ accepted by this computer's server", Tone::good};
      return {"✓ accepted by the server as " + status.email, Tone::good};
    case KeyVerdict::verifying:
      break;
  }
  return {"saved — verifying…", Tone::muted};
}

bool Onboarding::localAccountOffered() const {
  return hooks_.localAccountOffered && hooks_.makeLocalAccount && hooks_.localAccountOffered();
}

void Onboarding::useLocalAccount() {
  if (localBusy_ || !localAccountOffered()) return;
  localBusy_ = true;
  localError_.reset();
  changed();
  std::weak_ptr<Onboarding*> self = alive_;
  hooks_.makeLocalAccount([self](LocalAnswer answer) {
    auto p = self.lock();
    if (!p || !*p) return;
    Onboarding& w = **p;
    w.localBusy_ = false;
    if (!answer.value || !storeKey(w.paths_, *answer.value)) {
      w.localError_ = answer.value ? "the key could not be saved" : answer.error;
      log("this computer's account: " + *w.localError_);
      w.changed();
      return;
    }
    log("tessel key stored (this computer's account)");
    w.keyText_ = *answer.value;
    w.account_.keyChanged();
    // The server made the key a moment ago: it is good, whatever the check
    // that keyChanged started says a little later.
    w.account_.setKeyStatus(KeyStatus::Verified(answer.email));
    if (w.hooks_.refreshStatus) w.hooks_.refreshStatus();
    if (w.step_ == keyStep)
      w.advance();
    else
      w.changed();
  });
}

StateLine Onboarding::localState() const {
  if (localBusy_) return {"making this computer's account…", Tone::muted};
  if (localError_) return {"✗ " + *localError_, Tone::red};
  if (hooks_.localServerProblem) {
    if (std::string problem = hooks_.localServerProblem(); !problem.empty())
      return {"⚠ " + problem, Tone::orange};
  }
  return {};
}

void Onboarding::serverEdited(const std::string& text) {
  serverText_ = text;
  std::string url = trimmed(text);
  if (!url.empty() && !urlHost(url)) return;  // still being typed
  if (url.empty() ? !settings::text(settings_, settings::kServerURL)
                  : serverBaseURL(settings_, paths_) == common::trimChars(url, "/"))
    return;
  storeServerURL(settings_, paths_, url);
  account_.keyChanged();
  if (hooks_.refreshStatus) hooks_.refreshStatus();
  changed();
}

void Onboarding::openDashboard() {
  if (hooks_.openDashboard) return hooks_.openDashboard();
  if (!hooks_.dashboardURL || !hooks_.openURL) return;
  std::string url = hooks_.dashboardURL();
  if (urlHost(url)) hooks_.openURL(url);
}

// --- Name step.

void Onboarding::nameEdited(const std::string& text) {
  nameText_ = text;
  refreshNameState();
  changed();
}

void Onboarding::refreshNameState() {
  if (nameBusy_) return;
  std::string name = trimmed(nameText_);
  std::string saved = settings::text(settings_, settings::kName).value_or("");
  if (!name.empty())
    nameState_ = {"will appear as " + name, Tone::text};
  else if (!saved.empty())
    nameState_ = {"current: " + saved, Tone::muted};
  else
    nameState_ = {"no name yet", Tone::muted};
}

void Onboarding::submitName() {
  std::string name = trimmed(nameText_);
  if (name.empty()) {
    nameState_ = {"✗ a name is required", Tone::red};
    return changed();
  }
  if (name == settings::text(settings_, settings::kName).value_or("")) return advance();
  nameBusy_ = true;
  nameState_ = {"checking…", Tone::muted};
  changed();
  std::weak_ptr<Onboarding*> self = alive_;
  account_.setName(name, [self, name](NameStatus result) {
    auto p = self.lock();
    if (!p || !*p) return;
    Onboarding& w = **p;
    w.nameBusy_ = false;
    switch (result.kind) {
      case NameStatus::ok:
        w.settings_.setValue(settings::kName, name);
        return w.advance();
      case NameStatus::taken:
        w.nameState_ = {"✗ that name is taken — try another", Tone::red};
        break;
      case NameStatus::offline:
        w.settings_.setValue(settings::kName, name);
        w.nameState_ = {"⚠ saved — server unreachable, it syncs later", Tone::orange};
        return w.advance();
      case NameStatus::invalid:
        w.nameState_ = {"✗ " + result.message, Tone::red};
        break;
    }
    w.changed();
  });
}

// --- Accessibility step.

bool Onboarding::a11yStepNeeded() const {
  return !platform_.frontWindowAvailable() || !platform_.accessibilityTrusted();
}

void Onboarding::refreshA11y() {
  if (platform_.desktopExtensionMissing())
    a11yState_ = {
        "GNOME on Wayland shows the front window only to a Shell extension: install "
        "vanto.zarn's, then log in again.",
        Tone::orange};
  else if (!platform_.frontWindowAvailable())
    a11yState_ = {std::string(kFrontWindowUnavailable) +
                      ": this Wayland desktop shows no app its front window, so nothing is "
                      "recorded from windows. sway, Hyprland, KDE Plasma and GNOME can.",
                  Tone::orange};
  else if (platform_.accessibilityTrusted())
    a11yState_ = {"✓ Accessibility granted — window titles are captured.", Tone::good};
  else
    a11yState_ = {"Accessibility not granted — titles are blank, no project attribution.",
                  Tone::orange};
}

bool Onboarding::grantVisible() const {
  return platform_.desktopExtensionMissing() ||
         (platform_.frontWindowAvailable() && !platform_.accessibilityTrusted());
}

std::string Onboarding::grantTitle() const {
  return platform_.desktopExtensionMissing() ? "Install extension" : "Grant";
}

void Onboarding::grantA11y() {
  if (platform_.desktopExtensionMissing()) {
    std::string err;
    if (platform_.installDesktopExtension(&err))
      refreshA11y();
    else
      a11yState_ = {err, Tone::orange};
    return changed();
  }
  platform_.accessibilityTrusted();
  if (hooks_.openAccessibilitySettings) hooks_.openAccessibilitySettings();
  std::weak_ptr<Onboarding*> self = alive_;
  scheduler_.after(1.5, [self] {
    auto p = self.lock();
    if (!p || !*p) return;
    (*p)->refreshA11y();
    (*p)->changed();
  });
}

StateLine Onboarding::welcomeNote() const {
  if (a11yStepNeeded()) return {};
  return {"✓ Window titles are readable on this desktop: there is no permission to grant.",
          Tone::good};
}

// --- Apps step.

void Onboarding::toggleShowAll(bool on) {
  apps_.toggleShowAll(on);
  changed();
}

void Onboarding::toggled(size_t row, bool on) {
  apps_.toggled(row, on);
  changed();
}

StateLine Onboarding::noAppsWarning() const {
  if (!tracked_.trackedIDs().empty()) return {};
  return {"⚠ No app is switched on, so nothing will be recorded.", Tone::orange};
}

// --- Sites step.

StateLine Onboarding::sitesState() const {
  if (!sites_.message().text.empty()) return sites_.message();
  if (sites_.sites().empty())
    return {"No sites yet: every tab in a tracked browser is recorded.", Tone::muted};
  return {sites_.countLine() + " tracked.", Tone::muted};
}

void Onboarding::addSite() {
  bool added = sites_.addSite();
  changed();
  if (added && hooks_.focusSiteName) hooks_.focusSiteName();
}

void Onboarding::removeSiteRow(size_t row) {
  if (row >= sites_.sites().size()) return;
  sites_.removeSiteRow(row);
  changed();
}

}  // namespace app
