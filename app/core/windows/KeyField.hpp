#pragma once
// The account key field of the setup wizard and the settings window: what the
// typed text does to the stored key, and how the key stands, which each window
// words in its own voice.

#include <string>
#include <string_view>

#include "app/core/Paths.hpp"
#include "app/core/account/Account.hpp"

namespace app {

enum class KeyVerdict {
  none,       // the field is empty
  malformed,  // not six groups of four characters
  verifying,  // stored, the server has not judged it yet
  rejected,
  offline,  // stored, the server could not be asked
  verified,
};

// The field's text (trimmed here) judged with the account's last verdict.
KeyVerdict keyVerdict(std::string_view text, const KeyStatus& status);

// The key as it is typed: a plausible key other than the stored one is stored
// and the account told, an emptied field clears the stored key. `window` ends
// the log lines (" (setup wizard)"; empty for the settings window). True when
// the text is a plausible key.
bool storeTypedKey(const AppPaths& paths, Account& account, std::string_view text,
                   std::string_view window);

}  // namespace app
