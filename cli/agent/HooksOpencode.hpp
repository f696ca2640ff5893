#pragma once
// The opencode plugin: a JavaScript module in opencode's plugin folder that
// runs `vanto-cli beat` on edits, prompts and idle sessions.

#include <string>

namespace cli::agent {

// opencode's configuration folder: $XDG_CONFIG_HOME/opencode when that
// variable is set, else $APPDATA/opencode when APPDATA is set and that folder
// exists, else ~/.config/opencode.
std::string opencodeConfigDir();
// <configuration folder>/plugin/vanto.js.
std::string opencodePluginPath();

// The plugin's text with the CLI's path in place, as a JavaScript string.
std::string opencodePluginText(const std::string& cli);

// Writes the plugin (folders 0755, file 0644), replacing an earlier one.
bool InstallOpencodePlugin(const std::string& cli, std::string* path, std::string* err);
// Deletes it; a missing file is no error.
bool UninstallOpencodePlugin(std::string* err);
bool OpencodePluginInstalled();

}  // namespace cli::agent
