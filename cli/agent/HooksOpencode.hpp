#pragma once
// The opencode plugins: JavaScript modules in opencode's configuration folder
// that run `vanto-cli beat` on edits, prompts and idle sessions, one for
// opencode 1.x and one for OpenCode 2, whose plugin interfaces differ. Both
// lines read both folders; each plugin does nothing when the other line
// loads it.

#include <string>

namespace cli::agent {

// opencode's configuration folder: $XDG_CONFIG_HOME/opencode when that
// variable is set, else $APPDATA/opencode when APPDATA is set and that folder
// exists, else ~/.config/opencode.
std::string opencodeConfigDir();
// <configuration folder>/plugin/vanto.js: the opencode 1.x plugin.
std::string opencodePluginPath();
// <configuration folder>/plugins/vanto-opencode2.js: the OpenCode 2 plugin.
std::string opencode2PluginPath();

// The plugins' texts with the CLI's path in place, as a JavaScript string.
std::string opencodePluginText(const std::string& cli);
std::string opencode2PluginText(const std::string& cli);

// Writes both plugins (folders 0755, files 0644), replacing earlier ones;
// `path` and `path2` are where.
bool InstallOpencodePlugin(const std::string& cli, std::string* path, std::string* path2,
                           std::string* err);
// Deletes both; a missing file is no error.
bool UninstallOpencodePlugin(std::string* err);
// Which of the two are there.
struct OpencodePlugins {
  bool v1 = false, v2 = false;
};
OpencodePlugins OpencodePluginInstalled();
// The CLI the plugins run, as they name it, when that is not `cli`; "" when
// they run `cli` or none is installed.
std::string OpencodePluginOtherCLI(const std::string& cli);

// Whether opencode is installed: its configuration or data folder is there,
// or its command is on PATH.
bool OpencodePresent();

}  // namespace cli::agent
