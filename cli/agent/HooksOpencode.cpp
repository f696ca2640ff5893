#include "cli/agent/HooksOpencode.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "cli/agent/Embedded.hpp"
#include "cli/agent/Opencode.hpp"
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
  return common::joinPath(common::homeDirectory(), ".config/opencode");
}

std::string opencodePluginPath() {
  return common::joinPath(common::joinPath(opencodeConfigDir(), "plugin"), "vanto.js");
}

std::string opencode2PluginPath() {
  return common::joinPath(common::joinPath(opencodeConfigDir(), "plugins"), "vanto-opencode2.js");
}

std::string opencodePluginText(const std::string& cli) {
  return replaceAll(kOpencodePluginTemplate, kPathPlaceholder, jsStringContent(cli));
}

std::string opencode2PluginText(const std::string& cli) {
  return replaceAll(kOpencode2PluginTemplate, kPathPlaceholder, jsStringContent(cli));
}

bool InstallOpencodePlugin(const std::string& cli, std::string* path, std::string* path2,
                           std::string* err) {
  *path = opencodePluginPath();
  *path2 = opencode2PluginPath();
  // Replaced whole, so that an opencode starting meanwhile never loads half of one.
  for (const auto& [file, text] :
       {std::pair{*path, opencodePluginText(cli)}, std::pair{*path2, opencode2PluginText(cli)}}) {
    if (!common::makeDirs(std::filesystem::path(file).parent_path().string(), 0755, err) ||
        !common::writeFileAtomic(file, text, 0644, err))
      return false;
  }
  return true;
}

bool UninstallOpencodePlugin(std::string* err) {
  for (const std::string& path : {opencodePluginPath(), opencode2PluginPath()}) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      if (err) *err = "remove " + path + ": " + common::errnoText(errno);
      return false;
    }
  }
  return true;
}

OpencodePlugins OpencodePluginInstalled() {
  return {common::pathExists(opencodePluginPath()), common::pathExists(opencode2PluginPath())};
}

std::string OpencodePluginOtherCLI(const std::string& cli) {
  const std::string current = jsStringContent(cli);
  for (const auto& [path, templ] : {std::pair{opencodePluginPath(), kOpencodePluginTemplate},
                                    std::pair{opencode2PluginPath(), kOpencode2PluginTemplate}}) {
    std::string text;
    if (!common::readFile(path, &text, nullptr)) continue;
    std::string named = placeholderValue(text, templ, kPathPlaceholder);
    if (!named.empty() && named != current) return named;
  }
  return "";
}

bool OpencodePresent() {
  if (common::isDirectory(opencodeConfigDir()) || common::onPath("opencode")) return true;
  for (const std::string& db : opencodeDBCandidates())
    if (common::isDirectory(std::filesystem::path(db).parent_path().string())) return true;
  return false;
}

}  // namespace cli::agent
