#include "cli/store/Paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "common/Files.hpp"

namespace cli::store {

std::string HomeDir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return "";
}

std::string DataDir(std::string* err) {
  std::string dir;
  const char* env = std::getenv("ZARN_VANTO_DIR");
  if (env && *env) {
    dir = env;
  } else {
    std::string home = HomeDir();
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
