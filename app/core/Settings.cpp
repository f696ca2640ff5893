#include "app/core/Settings.hpp"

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

}  // namespace app::settings
