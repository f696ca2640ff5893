#pragma once
// Terminals, editors and JetBrains IDEs recognised by their identifier as well
// as by their name. On Linux an application's identifier is its desktop-entry
// id, and one program has a different id as Debian, flatpak and snap install
// it; its name is the entry's Name, translated into the user's language, so
// the identifier is what recognises it there. The name tables of Titles keep
// serving the Mac.

#include <optional>
#include <string>
#include <string_view>

#include "app/core/sampling/Titles.hpp"

namespace app {

// The desktop-entry id the app itself installs under (data/vanto.zarn.desktop).
inline constexpr std::string_view kOwnAppID = "vanto.zarn";

// Desktop-entry ids of terminals. Compared exactly.
const NameSet& terminalAppIDs();
// Desktop-entry id -> tool, for editors and JetBrains IDEs. Compared exactly.
const NameTable& editorAppIDs();
// The JetBrains IDEs among editorAppIDs.
const NameSet& jetBrainsAppIDs();

// A terminal by its name (terminalAppNames, any case) or its identifier.
bool isTerminalApp(std::string_view appName, std::string_view appID);
// A JetBrains IDE by its name (jetBrainsApps, any case) or its identifier.
bool isJetBrainsApp(std::string_view appName, std::string_view appID);
// An editor's tool: by its exact name (appToolFallback), else by its identifier.
std::optional<std::string> appTool(std::string_view appName, std::string_view appID);

}  // namespace app
