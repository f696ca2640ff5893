#pragma once
// The applications the user can choose to track, as the setup wizard and the
// monitored apps window list them: the installed applications (their desktop
// entries), the ones seen in the database and the tracked ones that are no
// longer installed, with the flags that decide what is pre-ticked and what is
// shown only on request. Built on demand from the entry index; nothing else is
// cached.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/catalogue/DesktopEntries.hpp"
#include "app/core/sampling/TrackedApps.hpp"
#include "app/core/store/Database.hpp"

namespace app {

struct InstalledApp {
  std::string name;      // display name
  std::string bundleID;  // the identifier the tracked set uses (a desktop-entry id here)
  std::optional<std::string>
      path;  // the desktop entry's file; none for database/tracked-only entries
  std::optional<std::string> icon;  // the entry's Icon (a theme name or an absolute path)
  bool seen = false;                // occurs in the heartbeat table
  bool suggested = false;           // pre-ticked
  bool hidden = false;              // listed only when the user asks to see all apps
  bool operator==(const InstalledApp&) const = default;
};

// Names (lower case) of the usual work applications, pre-ticked when installed.
bool isSuggestedName(std::string_view lowercasedName);

// Pre-ticked: a name of the usual work applications, an entry whose
// categories make it a terminal, an editor, an IDE, a development tool or a
// browser, or an id the tool detection knows as a terminal, editor or browser.
bool isSuggestedEntry(std::string_view id, std::string_view name,
                      const std::vector<std::string>& categories);

// Hidden unless asked for: games and the desktop's own settings and system
// tools. A terminal is never hidden, a development tool only when it is a game.
bool isAccessory(const std::vector<std::string>& categories);

// Identifiers of the desktop's own surfaces (shell, panels, lock screens,
// authentication prompts), never offered from the database or the tracked set.
bool isSystemInterface(std::string_view id);

// Whether an entry's TryExec names an executable program: an absolute path,
// or a name found in one of the `searchPath` directories (":"-separated).
// An empty TryExec passes.
bool tryExecAvailable(std::string_view tryExec, std::string_view searchPath);

// Whether OnlyShowIn/NotShowIn let the entry show on the desktops named in
// `currentDesktops` (XDG_CURRENT_DESKTOP, ":"-separated).
bool showsOnDesktop(const DesktopEntry& entry, std::string_view currentDesktops);

// The entry as a choice; none for entries a launcher would not show
// (NoDisplay, Hidden, a missing TryExec program, another desktop's entry).
std::optional<InstalledApp> installedApp(const DesktopEntry& entry,
                                         std::string_view currentDesktops,
                                         std::string_view searchPath);

// Every choice of the index, in its id order, with the environment's
// XDG_CURRENT_DESKTOP and PATH.
std::vector<InstalledApp> installedApps(const DesktopEntries& entries);

// Identifier → last recorded name of every application in the heartbeat table.
std::map<std::string, std::string> observedApps(const Database& db);

// The list both windows show, sorted by name without regard to case.
std::vector<InstalledApp> appChoices(const DesktopEntries& entries, const Database& db,
                                     const std::set<std::string>& trackedIDs);

// The choices a window lists, read afresh. The first window ever to list them
// (no tracked file yet) starts the tracked set with the suggested apps that
// are not hidden.
std::vector<InstalledApp> listAppChoices(
    const std::function<std::vector<InstalledApp>()>& appChoices, TrackedApps& tracked,
    const std::string& trackedPath);

}  // namespace app
