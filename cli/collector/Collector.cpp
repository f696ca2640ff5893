#include "cli/collector/Collector.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/store/Paths.hpp"
#include "common/Files.hpp"

namespace cli::collector {

bool collectorRunning() {
  const char* standalone = std::getenv("ZARN_VANTO_STANDALONE");
  if (standalone && std::strcmp(standalone, "1") == 0) return true;
  std::string err;
  std::string dir = store::DataDir(&err);
  if (dir.empty()) return false;
  return collectorRunningIn(dir);
}

bool collectorRunningIn(const std::string& dataDir) {
  return lockHeld(common::joinPath(dataDir, "daemon.lock")) ||
         lockHeld(common::joinPath(dataDir, "agent.lock"));
}

bool lockHeld(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool held = false;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
    ::flock(fd, LOCK_UN);  // nobody holds it: give it back at once
  else
    held = errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

}  // namespace cli::collector
