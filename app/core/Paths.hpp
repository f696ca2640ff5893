#pragma once
// Where the app keeps its files: the data directory and one path per file in it.

#include <string>

namespace app {

struct AppPaths {
  std::string dataDir;
  std::string dbPath;
  std::string keyPath;
  std::string devicePath;
  std::string trackedPath;
  std::string trackedSitesPath;
  std::string lockPath;
  std::string logPath;

  // `envDir` is $ZARN_VANTO_DIR (null when unset); an empty value counts as
  // unset. `home` is the home directory the system reports for the user.
  static AppPaths resolve(const char* envDir, const std::string& home);
};

}  // namespace app
