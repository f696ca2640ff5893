#include "app/core/windows/SettingsForm.hpp"

#include <cmath>

#include "app/core/Log.hpp"
#include "app/core/Settings.hpp"
#include "app/core/account/Keys.hpp"
#include "app/core/account/Requests.hpp"
#include "app/core/sampling/Characters.hpp"
#include "app/core/windows/KeyField.hpp"

namespace app {
namespace {

std::string trimmed(const std::string& text) {
  return std::string(trimWhitespaceAndNewlines(text));
}

bool isAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool hasURLScheme(std::string_view text) {
  if (text.empty() || !isAsciiAlpha(text[0])) return false;
  for (unsigned char c : text)
    if (c <= ' ' || c == 0x7f) return false;
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  for (char c : text.substr(1, colon - 1))
    if (!isAsciiAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
      return false;
  return true;
}

std::string uploadStateText(std::optional<double> lastUpload, double now, int pending,
                            const std::optional<std::string>& lastError) {
  std::string text;
  if (lastUpload) {
    auto secs = static_cast<long long>(now - *lastUpload);
    text = "last upload " +
           (secs >= 60 ? std::to_string(secs / 60) + "m" : std::to_string(secs) + "s") + " ago";
  } else {
    text = "no upload yet";
  }
  if (pending >= 1) text += " · " + std::to_string(pending) + " rows waiting";
  if (lastError) text += " · " + *lastError;
  return text;
}

SettingsForm::SettingsForm(const AppPaths& paths, SettingsStore& settings, Account& account,
                           const Uploader& uploader, Platform& platform, Clock& clock,
                           Fallbacks fallbacks, Hooks hooks)
    : paths_(paths),
      settings_(settings),
      account_(account),
      uploader_(uploader),
      platform_(platform),
      clock_(clock),
      fallbacks_(std::move(fallbacks)),
      hooks_(std::move(hooks)) {}

std::string SettingsForm::currentServer() const {
  if (auto set = settings::text(settings_, settings::kServerURL)) return *set;
  // Unset here, the app may still follow vanto-cli's server.
  std::string used = serverBaseURL(settings_, paths_);
  return used == serverBaseURL(settings_) ? fallbacks_.serverURL : used;
}

std::string SettingsForm::versionText() {
  return "Version " + appVersion();
}

void SettingsForm::refresh() {
  keyText_ = readKey(paths_);
  serverText_ = currentServer();
  dashboardText_ = settings::dashboardURL(settings_, paths_);
  refreshKeyState();
  refreshUpload();
  refreshLogin();
  showToday_ = settings::showTodayInStatusBar(settings_);
  logToFile_ = settings::logToFile(settings_);
  refreshA11y();
}

void SettingsForm::refreshKeyState() {
  const KeyStatus& status = account_.keyStatus();
  switch (keyVerdict(keyText_, status)) {
    case KeyVerdict::none:
      keyState_ = {"No key — nothing is tracked. Get one from the dashboard's Settings page.",
                   Tone::orange};
      break;
    case KeyVerdict::malformed:
      keyState_ = {"✗ Not a tessel key (expected XXXX-XXXX-XXXX-XXXX-XXXX-XXXX).", Tone::red};
      break;
    case KeyVerdict::rejected:
      keyState_ = {
          "✗ The server rejected this key — regenerate it on the dashboard and paste the new "
          "one.",
          Tone::red};
      break;
    case KeyVerdict::offline:
      keyState_ = {"⚠ Saved — server unreachable, will verify on the next upload.", Tone::orange};
      break;
    case KeyVerdict::verified:
      // This computer's account has no email address.
      keyState_ = {status.email.empty() ? "✓ Accepted by this computer's server."
                                        : "✓ Accepted by the server as " + status.email + ".",
                   Tone::green};
      break;
    case KeyVerdict::verifying:
      keyState_ = {"Saved — verifying…", Tone::secondary};
  }
}

void SettingsForm::refreshUpload() {
  uploadState_ = {uploadStateText(uploader_.lastUpload(), clock_.wall(), uploader_.pendingCount(),
                                  uploader_.lastError()),
                  Tone::secondary};
}

void SettingsForm::refreshLogin() {
  LoginItemStatus status =
      hooks_.loginItemStatus ? hooks_.loginItemStatus() : LoginItemStatus::other;
  launchAtLogin_ = status == LoginItemStatus::enabled;
  loginButtonVisible_ = status == LoginItemStatus::requiresApproval;
  switch (status) {
    case LoginItemStatus::notRegistered:
      loginState_ = {"Off", Tone::secondary};
      break;
    case LoginItemStatus::enabled:
      loginState_ = {"On", Tone::green};
      break;
    case LoginItemStatus::requiresApproval:
      loginState_ = {"Waiting for approval in the system settings", Tone::orange};
      break;
    case LoginItemStatus::notFound:
      loginState_ = {"Off (run an installed copy)", Tone::orange};
      break;
    default:
      loginState_ = {"Unknown", Tone::secondary};
  }
}

void SettingsForm::refreshA11y() {
  a11yButtonText_ = "Open Desktop Settings\u2026";
  if (!platform_.frontWindowAvailable()) {
    a11yState_ = {kFrontWindowUnavailable, Tone::orange};
    a11yButtonVisible_ = platform_.desktopExtensionMissing();
    if (a11yButtonVisible_) a11yButtonText_ = "Install GNOME Shell Extension";
    return;
  }
  a11yButtonVisible_ = !platform_.accessibilityTrusted();
  if (!a11yButtonVisible_)
    // On X11 titles need no permission: nothing was granted, so none is named.
    a11yState_ = {"✓ Window titles are captured: this desktop needs no permission for them.",
                  Tone::green};
  else
    a11yState_ = {"Accessibility: not granted — titles hidden, no project attribution.",
                  Tone::orange};
}

void SettingsForm::keyEdited(const std::string& text) {
  keyText_ = text;
  storeTypedKey(paths_, account_, text, "");
  refreshKeyState();
  if (hooks_.refreshStatus) hooks_.refreshStatus();
}

void SettingsForm::serverEdited(const std::string& text) {
  serverText_ = text;
  std::string url = trimmed(text);
  if (url == currentServer()) return;
  if (!url.empty() && !hasURLScheme(url)) return;
  if (url.empty()) url = fallbacks_.serverURL;
  // vanto-cli's server file too, so that both programs follow this field.
  storeServerURL(settings_, paths_, url);
  account_.keyChanged();
  // A dashboard the user did not set follows the server.
  if (!settings::text(settings_, settings::kDashboardURL)) dashboardText_ = dashboardDefault();
}

std::string SettingsForm::dashboardDefault() const {
  return settings::defaultDashboardURL(settings_, paths_);
}

StateLine serverStateLine(const ServerLine& line) {
  Tone tone = line.role == ServerLine::answering ? Tone::green
              : line.role == ServerLine::missing ? Tone::orange
                                                 : Tone::secondary;
  return {line.text, tone};
}

StateLine SettingsForm::serverState() const {
  return hooks_.serverState ? hooks_.serverState() : StateLine{};
}

void SettingsForm::dashboardEdited(const std::string& text) {
  dashboardText_ = text;
  std::string url = trimmed(text);
  // Only another address is kept: the default must go on following the
  // server when the user points the app at a team's.
  if (url.empty() || url == dashboardDefault())
    settings_.remove(settings::kDashboardURL);
  else
    settings_.setValue(settings::kDashboardURL, url);
}

void SettingsForm::toggleLaunchAtLogin(bool on) {
  std::optional<std::string> error =
      hooks_.setLaunchAtLogin ? hooks_.setLaunchAtLogin(on) : std::optional<std::string>("");
  if (!error) {
    settings_.setValue(settings::kLaunchAtLoginAutoApplied, true);
    settings_.setValue(settings::kLaunchAtLoginPrompted, false);
    refreshLogin();
    if (on && hooks_.loginItemStatus &&
        hooks_.loginItemStatus() == LoginItemStatus::requiresApproval &&
        hooks_.promptForLoginItemApproval)
      hooks_.promptForLoginItemApproval(true);
    return;
  }
  refreshLogin();
  // Any copy can start at login, a build tree's too: what failed is the
  // desktop's autostart folder, and the alert says so.
  if (hooks_.showAlert)
    hooks_.showAlert(*error,
                     "Launch at login is an entry in the desktop's autostart folder "
                     "(~/.config/autostart), and it could not be changed.");
}

void SettingsForm::openLoginItems() {
  if (hooks_.openLoginItems) hooks_.openLoginItems();
}

void SettingsForm::toggleShowToday(bool on) {
  showToday_ = on;
  settings_.setValue(settings::kShowTodayInStatusBar, on);
  if (hooks_.refreshStatus) hooks_.refreshStatus();
}

void SettingsForm::toggleLogging(bool on) {
  logToFile_ = on;
  settings_.setValue(settings::kLogToFile, on);
}

void SettingsForm::openTrackedSites() {
  if (hooks_.showTrackedSites) hooks_.showTrackedSites();
}

void SettingsForm::openA11y() {
  if (platform_.desktopExtensionMissing()) {
    std::string err;
    if (!platform_.installDesktopExtension(&err) && hooks_.showAlert)
      hooks_.showAlert("The GNOME Shell extension is not running yet", err);
    refreshA11y();
    if (hooks_.refreshStatus) hooks_.refreshStatus();
    return;
  }
  platform_.accessibilityTrusted();
  if (hooks_.openAccessibilitySettings) hooks_.openAccessibilitySettings();
}

}  // namespace app
