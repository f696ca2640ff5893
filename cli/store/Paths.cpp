#include "cli/store/Paths.hpp"

#include <cstdlib>

#include "common/Files.hpp"

namespace cli::store {

std::string DataDir(std::string* err) {
  std::string dir;
  const char* env = std::getenv("ZARN_VANTO_DIR");
  if (env && *env) {
    dir = env;
  } else {
    std::string home = common::homeDirectory();
    dir = home.empty() ? ".vanto.zarn" : common::joinPath(home, ".vanto.zarn");
  }
  if (!common::makeDirs(dir, 0755, err)) return "";
  return dir;
}

std::string StateDir(std::string* err) {
  std::string data = DataDir(err);
  if (data.empty()) return "";
  std::string dir = common::joinPath(data, "state");
  if (!common::makeDirs(dir, 0755, err)) return "";
  return dir;
}

std::string DBPath(std::string* err) {
  std::string data = DataDir(err);
  if (data.empty()) return "";
  return common::joinPath(data, "vanto.db");
}

}  // namespace cli::store
