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
  // unset. `home` is the home whose data directory the app uses (dataHome).
  static AppPaths resolve(const char* envDir, const std::string& home);
};

// The user's home as every Linux program takes it: $HOME (`envHome`, null
// when unset; an empty value counts as unset), else the password
// database's. "~" in titles and project names mean this one.
std::string userHome(const char* envHome, const std::string& passwordHome);

// The home whose ".vanto.zarn" is the data directory: `home`, unless only the
// password database's home holds a database there. Earlier versions took
// that home even where $HOME differed, and an existing user's data stays
// where it is.
std::string dataHome(const std::string& home, const std::string& passwordHome);

}  // namespace app
