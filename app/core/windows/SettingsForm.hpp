#pragma once
// The settings window's state and texts: the account key (stored as it is
// typed), launch at login, the tray's time, file logging, the server and
// dashboard addresses, and the state lines of the key, launch at login,
// Accessibility and uploads. Every change is written at once; the state lines
// are snapshots that change only through the refresh calls.

#include <functional>
#include <optional>
#include <string>

#include "app/core/Clock.hpp"
#include "app/core/Paths.hpp"
#include "app/core/SettingsStore.hpp"
#include "app/core/account/Account.hpp"
#include "app/core/account/Uploader.hpp"
#include "app/core/life/LaunchAtLogin.hpp"
#include "app/core/life/LocalServer.hpp"
#include "app/core/windows/StateLine.hpp"
#include "app/platform/Platform.hpp"

namespace app {

// True when `text` starts with a URL scheme and its colon ("http:" already
// counts) and holds no white space or control characters.
bool hasURLScheme(std::string_view text);

// "last upload 42s ago", "5 rows waiting" and the last error, joined by " · ".
std::string uploadStateText(std::optional<double> lastUpload, double now, int pending,
                            const std::optional<std::string>& lastError);

// The settings window's line for which server is used.
StateLine serverStateLine(const ServerLine& line);

class SettingsForm {
 public:
  struct Hooks {
    std::function<void()> refreshStatus;
    std::function<void()> openAccessibilitySettings;
    std::function<LoginItemStatus()> loginItemStatus;
    // Registers (true) or unregisters (false); the error text on failure.
    std::function<std::optional<std::string>(bool enable)> setLaunchAtLogin;
    std::function<void()> openLoginItems;
    std::function<void(bool force)> promptForLoginItemApproval;
    std::function<void()> showTrackedSites;
    std::function<void(const std::string& message, const std::string& informative)> showAlert;
    // Which server the app uses and whether it answers.
    std::function<StateLine()> serverState;
  };
  // The server used when the user set none: what the server field shows as
  // its placeholder and stores when it is emptied.
  struct Fallbacks {
    std::string serverURL;
  };

  SettingsForm(const AppPaths& paths, SettingsStore& settings, Account& account,
               const Uploader& uploader, Platform& platform, Clock& clock, Fallbacks fallbacks,
               Hooks hooks);

  // Reloads every field, switch and state line from what is stored.
  void refresh();
  void refreshKeyState();
  void refreshUpload();
  void refreshLogin();
  void refreshA11y();

  const std::string& keyText() const { return keyText_; }
  const std::string& serverText() const { return serverText_; }
  const std::string& dashboardText() const { return dashboardText_; }
  // The dashboard opened while the user set none (the server's own): the
  // dashboard field's placeholder, and what an emptied field stands for.
  std::string dashboardDefault() const;
  const Fallbacks& fallbacks() const { return fallbacks_; }
  void keyEdited(const std::string& text);
  void serverEdited(const std::string& text);
  void dashboardEdited(const std::string& text);

  const StateLine& keyState() const { return keyState_; }
  const StateLine& uploadState() const { return uploadState_; }
  const StateLine& loginState() const { return loginState_; }
  const StateLine& a11yState() const { return a11yState_; }
  StateLine serverState() const;
  bool launchAtLogin() const { return launchAtLogin_; }
  bool loginButtonVisible() const { return loginButtonVisible_; }
  bool a11yButtonVisible() const { return a11yButtonVisible_; }
  // "Open Desktop Settings…", or the offer of the desktop's missing extension.
  const std::string& a11yButtonText() const { return a11yButtonText_; }
  bool showToday() const { return showToday_; }
  bool logToFile() const { return logToFile_; }
  static std::string versionText();

  void toggleLaunchAtLogin(bool on);
  void openLoginItems();
  void toggleShowToday(bool on);
  void toggleLogging(bool on);
  void openTrackedSites();
  void openA11y();

 private:
  std::string currentServer() const;

  const AppPaths& paths_;
  SettingsStore& settings_;
  Account& account_;
  const Uploader& uploader_;
  Platform& platform_;
  Clock& clock_;
  Fallbacks fallbacks_;
  Hooks hooks_;

  std::string keyText_, serverText_, dashboardText_;
  StateLine keyState_, uploadState_, loginState_, a11yState_;
  bool launchAtLogin_ = false;
  bool loginButtonVisible_ = false;
  bool a11yButtonVisible_ = false;
  std::string a11yButtonText_ = "Open Desktop Settings\u2026";
  bool showToday_ = true;
  bool logToFile_ = true;
};

}  // namespace app
