#pragma once
// The setup wizard's state and texts: seven steps behind one Next button, the
// key saved as it is typed, the display name when the server accepts it, app
// switches as they are flipped and the browser sites when the user leaves
// their step. The widget renders what this holds and forwards every action;
// after anything that changes asynchronously (a server answer, the delayed
// Accessibility check) `Hooks::changed` asks it to render again.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Paths.hpp"
#include "app/core/Scheduler.hpp"
#include "app/core/SettingsStore.hpp"
#include "app/core/account/Account.hpp"
#include "app/core/account/LocalAccount.hpp"
#include "app/core/catalogue/InstalledApps.hpp"
#include "app/core/sampling/TrackedApps.hpp"
#include "app/core/sampling/TrackedSites.hpp"
#include "app/core/windows/AppChoiceList.hpp"
#include "app/core/windows/StateLine.hpp"
#include "app/core/windows/TrackedSitesList.hpp"
#include "app/platform/Platform.hpp"

namespace app {

class Onboarding {
 public:
  static constexpr int kStepCount = 7;
  enum Step { welcomeStep, keyStep, nameStep, accessibilityStep, appsStep, sitesStep, doneStep };

  // What only the shell can do. Every hook may be empty.
  struct Hooks {
    std::function<void()> changed;  // render again
    std::function<void()> close;    // hide the window
    std::function<void()> refreshStatus;
    std::function<void()> openAccessibilitySettings;
    // Finish applies the last step's launch-at-login choice.
    std::function<void(bool on)> setLaunchAtLogin;
    // Whether the app starts at login now: the choice shown when the setup runs again.
    std::function<bool()> launchAtLoginEnabled;
    std::function<void(const std::string& url)> openURL;
    std::function<void()> focusSiteName;  // keyboard focus to the site name field
    std::function<std::string()> dashboardURL;
    // This computer's account: whether its server is the app's and answers,
    // the one click that makes a key, and why the server is missing if it is.
    std::function<bool()> localAccountOffered;
    std::function<void(std::function<void(LocalAnswer)>)> makeLocalAccount;
    std::function<std::string()> localServerProblem;
    // The dashboard of the app's server (logged in where it can be).
    std::function<void()> openDashboard;
  };

  Onboarding(const AppPaths& paths, SettingsStore& settings, Account& account, TrackedApps& tracked,
             TrackedSites& sites, Platform& platform, Scheduler& scheduler,
             std::function<std::vector<InstalledApp>()> appChoices, Hooks hooks);
  ~Onboarding();
  // The window sets what it does itself: render, hide, focus a field.
  void setViewHooks(std::function<void()> changed, std::function<void()> close,
                    std::function<void()> focusSiteName) {
    hooks_.changed = std::move(changed);
    hooks_.close = std::move(close);
    hooks_.focusSiteName = std::move(focusSiteName);
  }
  Onboarding(const Onboarding&) = delete;
  Onboarding& operator=(const Onboarding&) = delete;

  // --- The frame.
  static const std::vector<std::string>& steps();  // the rail labels
  struct StepText {
    std::string kicker, title, subText, paragraph;  // paragraph only on the first and last step
  };
  static StepText stepText(int step);
  enum class RailState { done, current, later };
  RailState railState(int row) const;
  // "✓" before the current step, else the step number as two digits.
  std::string railMarker(int row) const;
  int step() const { return step_; }
  bool backVisible() const { return step_ != welcomeStep; }
  std::string nextTitle() const;
  std::string footNote() const;

  // The window is about to be shown: working sites are read again.
  void show();
  // Enters the current step: fills its fields and reloads its lists.
  void render();
  void next();
  void back();
  void cancel();

  // --- Key step.
  const std::string& keyText() const { return keyText_; }
  void keyEdited(const std::string& text);
  StateLine keyState() const;
  void openDashboard();
  // "Use this computer's account": offered while the app's server is this
  // computer's and answers; stores the key it gets and moves on.
  bool localAccountOffered() const;
  void useLocalAccount();
  bool localBusy() const { return localBusy_; }
  // The one-click's outcome, or why this computer's server is not there.
  StateLine localState() const;
  // A team's server for a pasted key; empty is this computer's.
  const std::string& serverText() const { return serverText_; }
  void serverEdited(const std::string& text);

  // --- Name step.
  const std::string& nameText() const { return nameText_; }
  void nameEdited(const std::string& text);
  const StateLine& nameState() const { return nameState_; }
  bool nameBusy() const { return nameBusy_; }

  // --- Accessibility step. Shown only where the desktop needs something
  // before window titles can be read; elsewhere Next and Back pass over it
  // and the first step says titles need no permission.
  bool a11yStepNeeded() const;
  const StateLine& a11yState() const { return a11yState_; }
  // The step's button, when there is something it can do.
  bool grantVisible() const;
  std::string grantTitle() const;
  void grantA11y();
  // The first step's line about window titles; empty where the step is shown.
  StateLine welcomeNote() const;

  // --- Apps step.
  const std::vector<InstalledApp>& visible() const { return apps_.visible(); }
  bool showAll() const { return apps_.showAll(); }
  void toggleShowAll(bool on);
  bool isTracked(const InstalledApp& app) const { return apps_.isTracked(app); }
  void toggled(size_t row, bool on);
  // Shown on this step and the last one while no app is switched on; empty otherwise.
  StateLine noAppsWarning() const;

  // --- Sites step.
  // A draft: saved by Next, left unsaved by Back and Cancel.
  const std::vector<TrackedSite>& sites() const { return sites_.sites(); }
  const std::string& siteNameText() const { return sites_.nameText(); }
  const std::string& siteURLText() const { return sites_.urlText(); }
  void siteNameEdited(const std::string& text) { sites_.nameEdited(text); }
  void siteURLEdited(const std::string& text) { sites_.urlEdited(text); }
  void addSite();
  void removeSiteRow(size_t row);
  StateLine sitesState() const;

  // --- Last step.
  bool launchAtLogin() const { return launchAtLogin_; }
  void toggleLaunchAtLogin(bool on) { launchAtLogin_ = on; }

 private:
  void advance();
  void finish();
  void refreshNameState();
  void refreshA11y();
  void submitName();
  void changed();

  const AppPaths& paths_;
  SettingsStore& settings_;
  Account& account_;
  TrackedApps& tracked_;
  Platform& platform_;
  Scheduler& scheduler_;
  Hooks hooks_;
  AppChoiceList apps_;
  TrackedSitesList sites_;

  int step_ = welcomeStep;
  std::string keyText_;
  std::string serverText_;
  bool localBusy_ = false;
  std::optional<std::string> localError_;
  std::string nameText_;
  StateLine nameState_;
  bool nameBusy_ = false;
  StateLine a11yState_;
  bool sitesLoaded_ = false;
  bool launchAtLogin_ = true;
  // Answers and timers that arrive after the wizard is gone must not touch it.
  std::shared_ptr<Onboarding*> alive_;
};

}  // namespace app
