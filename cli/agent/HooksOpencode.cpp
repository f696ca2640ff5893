#include "cli/agent/HooksOpencode.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "cli/agent/Embedded.hpp"
#include "cli/agent/Quote.hpp"
#include "common/Files.hpp"

namespace cli::agent {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

std::string opencodeConfigDir() {
  if (auto xdg = env("XDG_CONFIG_HOME"); !xdg.empty()) return common::joinPath(xdg, "opencode");
  if (auto appdata = env("APPDATA"); !appdata.empty()) {
    std::string dir = common::joinPath(appdata, "opencode");
    if (common::isDirectory(dir)) return dir;
  }
  return common::joinPath(env("HOME"), ".config/opencode");
}

std::string opencodePluginPath() {
  return common::joinPath(common::joinPath(opencodeConfigDir(), "plugin"), "vanto.js");
}

std::string opencodePluginText(const std::string& cli) {
  return replaceAll(kOpencodePluginTemplate, kPathPlaceholder, jsStringContent(cli));
}

bool InstallOpencodePlugin(const std::string& cli, std::string* path, std::string* err) {
  *path = opencodePluginPath();
  if (!common::makeDirs(common::joinPath(opencodeConfigDir(), "plugin"), 0755, err)) return false;
  // Replaced whole, so that an opencode starting meanwhile never loads half of it.
  return common::writeFileAtomic(*path, opencodePluginText(cli), 0644, err);
}

bool UninstallOpencodePlugin(std::string* err) {
  std::string path = opencodePluginPath();
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    if (err) *err = "remove " + path + ": " + common::errnoText(errno);
    return false;
  }
  return true;
}

bool OpencodePluginInstalled() {
  return common::pathExists(opencodePluginPath());
}

}  // namespace cli::agent
