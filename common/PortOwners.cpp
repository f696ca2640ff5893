#include "common/PortOwners.hpp"

#include <cstdlib>
#include <sstream>

#include "common/Files.hpp"

namespace common {

std::vector<uid_t> portListeners(int port, const std::string& procNet) {
  // Only a listening socket makes the port someone's: connections a crashed
  // server left closing keep the port from a bind for a moment, and are no
  // reason to give up (the restart's back-off outlasts them).
  std::vector<uid_t> owners;
  for (const char* table : {"tcp", "tcp6"}) {
    std::string text, err;
    if (!readFile(joinPath(procNet, table), &text, &err)) continue;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits;
      long uid = -1;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
        continue;
      size_t colon = local.rfind(':');
      if (colon == std::string::npos || state != "0A") continue;
      if (std::strtol(local.c_str() + colon + 1, nullptr, 16) == port)
        owners.push_back(static_cast<uid_t>(uid));
    }
  }
  return owners;
}

bool portListening(int port, const std::string& procNet) {
  return !portListeners(port, procNet).empty();
}

bool portHeldOnlyBy(uid_t self, int port, const std::string& procNet) {
  for (uid_t owner : portListeners(port, procNet))
    if (owner != self) return false;
  return true;
}

}  // namespace common
