#pragma once
// The applications the user can choose to track, as the setup wizard and the
// monitored apps window list them: the installed applications (desktop
// entries on Linux), the ones seen in the database and the tracked ones that
// are no longer installed, with the flags that decide what is pre-ticked and
// what is shown only on request. Built on demand; nothing is cached.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/Database.hpp"

namespace app {

struct InstalledApp {
  std::string name;      // display name
  std::string bundleID;  // the identifier the tracked set uses (a desktop-entry id here)
  std::optional<std::string>
      path;  // the desktop entry's file; none for database/tracked-only entries
  std::optional<std::string> icon;  // the entry's Icon value (theme name or absolute path)
  bool seen = false;                // occurs in the heartbeat table
  bool suggested = false;           // pre-ticked
  bool hidden = false;              // listed only when the user asks to see all apps
  bool operator==(const InstalledApp&) const = default;
};

}  // namespace app
