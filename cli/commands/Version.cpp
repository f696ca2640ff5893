// `vanto-cli --version`: the version this CLI was built as, the same the app
// reports and the upload sends.

#include <ostream>

#include "cli/commands/Registry.hpp"

namespace cli {

int Version(const Args&, Io& io) {
  io.out << "vanto-cli " << VANTO_VERSION << "\n";
  return 0;
}

}  // namespace cli
