#pragma once
// The app's settings: one table of keys with their types and defaults, and the
// readers that apply the rules for absent values and values of the wrong type.
// Nothing is cached; every reader asks the store at the moment of use, so a
// change made in the settings window takes effect at the next read.

#include <optional>
#include <string>
#include <string_view>

#include "app/core/SettingsStore.hpp"

namespace app {
struct AppPaths;
}

namespace app::settings {

// Keys of the user settings.
inline constexpr const char* kServerURL = "serverURL";
inline constexpr const char* kDashboardURL = "dashboardURL";
inline constexpr const char* kName = "name";
inline constexpr const char* kOnboarded = "onboarded";
inline constexpr const char* kShowTodayInStatusBar = "showTodayInStatusBar";
inline constexpr const char* kLogToFile = "logToFile";
inline constexpr const char* kLaunchAtLoginPrompted = "launchAtLoginPrompted";
inline constexpr const char* kLaunchAtLoginAutoApplied = "launchAtLoginAutoApplied";

// A text setting is present when the store holds text, even empty text; a value
// of another type reads as absent.
std::optional<std::string> text(const SettingsStore& store, const char* key);

// True unless the store holds a boolean false (absent or wrongly typed reads true).
bool flagDefaultTrue(const SettingsStore& store, const char* key);
// True only when the store holds a boolean true.
bool flagDefaultFalse(const SettingsStore& store, const char* key);

inline bool logToFile(const SettingsStore& s) {
  return flagDefaultTrue(s, kLogToFile);
}
inline bool showTodayInStatusBar(const SettingsStore& s) {
  return flagDefaultTrue(s, kShowTodayInStatusBar);
}
inline bool onboarded(const SettingsStore& s) {
  return flagDefaultFalse(s, kOnboarded);
}
inline bool launchAtLoginPrompted(const SettingsStore& s) {
  return flagDefaultFalse(s, kLaunchAtLoginPrompted);
}
inline bool launchAtLoginAutoApplied(const SettingsStore& s) {
  return flagDefaultFalse(s, kLaunchAtLoginAutoApplied);
}

// The user's `dashboardURL` when the store holds text (even empty text), else
// `buildDefault` when not empty, else the dashboard of the app's server (its
// /dashboard; with `paths` that server is found as `serverBaseURL` finds it,
// vanto-cli's own setting included).
std::string dashboardURL(const SettingsStore& store, std::string_view buildDefault,
                         const AppPaths* paths = nullptr);
// The same with the build's VANTO_DASHBOARD_URL as the default.
std::string dashboardURL(const SettingsStore& store, const AppPaths& paths);
// The dashboard the app opens while the user set none.
std::string defaultDashboardURL(const SettingsStore& store, const AppPaths& paths);

}  // namespace app::settings
