#include "app/core/windows/KeyField.hpp"

#include "app/core/Log.hpp"
#include "app/core/account/Keys.hpp"
#include "app/core/sampling/Characters.hpp"

namespace app {

KeyVerdict keyVerdict(std::string_view text, const KeyStatus& status) {
  std::string key(trimWhitespaceAndNewlines(text));
  if (key.empty()) return KeyVerdict::none;
  if (!isPlausibleKey(key)) return KeyVerdict::malformed;
  switch (status.kind) {
    case KeyStatus::rejected:
      return KeyVerdict::rejected;
    case KeyStatus::offline:
      return KeyVerdict::offline;
    case KeyStatus::verified:
      return KeyVerdict::verified;
    default:
      return KeyVerdict::verifying;
  }
}

bool storeTypedKey(const AppPaths& paths, Account& account, std::string_view text,
                   std::string_view window) {
  std::string key(trimWhitespaceAndNewlines(text));
  if (isPlausibleKey(key)) {
    if (key != readKey(paths) && storeKey(paths, key)) {
      log("tessel key stored" + std::string(window));
      account.keyChanged();
    }
    return true;
  }
  if (key.empty() && hasValidKey(paths)) {
    clearKey(paths);
    log("tessel key cleared — tracking disabled" + std::string(window));
  }
  return false;
}

}  // namespace app
