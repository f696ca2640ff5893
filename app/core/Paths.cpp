#include "app/core/Paths.hpp"

#include "common/Files.hpp"

namespace app {

AppPaths AppPaths::resolve(const char* envDir, const std::string& home) {
  AppPaths p;
  // The variable is used verbatim: no ~ expansion, no normalisation.
  p.dataDir = (envDir && *envDir) ? std::string(envDir) : home + "/.vanto.zarn";
  auto file = [&](const char* name) { return p.dataDir + "/" + name; };
  p.dbPath = file("vanto.db");
  p.keyPath = file("vanto.key");
  p.devicePath = file("device");
  p.trackedPath = file("tracked");
  p.trackedSitesPath = file("tracked-sites.json");
  p.lockPath = file("daemon.lock");
  p.logPath = file("vanto.log");
  return p;
}

std::string userHome(const char* envHome, const std::string& passwordHome) {
  return envHome && *envHome ? std::string(envHome) : passwordHome;
}

std::string dataHome(const std::string& home, const std::string& passwordHome) {
  if (passwordHome.empty() || home == passwordHome) return home;
  // The database, not the folder: vanto-cli makes the folder under $HOME the
  // first time a hook tests the app's lock there, and an empty folder must
  // not move an existing user's app away from its key and unsent rows.
  auto holdsData = [](const std::string& h) {
    return common::pathExists(h + "/.vanto.zarn/vanto.db");
  };
  return !holdsData(home) && holdsData(passwordHome) ? passwordHome : home;
}

}  // namespace app
