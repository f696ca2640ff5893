#include "app/core/Settings.hpp"

#include "app/core/account/Requests.hpp"

#ifndef VANTO_DASHBOARD_URL
#define VANTO_DASHBOARD_URL ""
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

std::string dashboardURL(const SettingsStore& store, std::string_view buildDefault) {
  if (auto v = text(store, kDashboardURL)) return *v;
  if (!buildDefault.empty()) return std::string(buildDefault);
  return serverBaseURL(store) + "/dashboard";
}

std::string dashboardURL(const SettingsStore& store) {
  return dashboardURL(store, VANTO_DASHBOARD_URL);
}

}  // namespace app::settings
