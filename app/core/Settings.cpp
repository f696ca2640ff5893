#include "app/core/Settings.hpp"

#include "app/core/account/Requests.hpp"

#ifndef VANTO_DASHBOARD_URL
#define VANTO_DASHBOARD_URL ""
#endif
#ifndef VANTO_SERVER_URL
#define VANTO_SERVER_URL ""
#endif

namespace app::settings {

std::optional<std::string> text(const SettingsStore& store, const char* key) {
  auto v = store.value(key);
  if (v && std::holds_alternative<std::string>(*v)) return std::get<std::string>(*v);
  return std::nullopt;
}

bool flagDefaultTrue(const SettingsStore& store, const char* key) {
  auto v = store.value(key);
  return !(v && std::holds_alternative<bool>(*v) && !std::get<bool>(*v));
}

bool flagDefaultFalse(const SettingsStore& store, const char* key) {
  auto v = store.value(key);
  return v && std::holds_alternative<bool>(*v) && std::get<bool>(*v);
}

namespace {

std::string unsetDashboard(const SettingsStore& store, std::string_view buildDefault,
                           const AppPaths* paths) {
  if (!buildDefault.empty()) return std::string(buildDefault);
  return serverBaseURL(store, VANTO_SERVER_URL, paths) + "/dashboard";
}

}  // namespace

std::string dashboardURL(const SettingsStore& store, std::string_view buildDefault,
                         const AppPaths* paths) {
  if (auto v = text(store, kDashboardURL)) return *v;
  return unsetDashboard(store, buildDefault, paths);
}

std::string dashboardURL(const SettingsStore& store, const AppPaths& paths) {
  return dashboardURL(store, VANTO_DASHBOARD_URL, &paths);
}

std::string defaultDashboardURL(const SettingsStore& store, const AppPaths& paths) {
  return unsetDashboard(store, VANTO_DASHBOARD_URL, &paths);
}

}  // namespace app::settings
