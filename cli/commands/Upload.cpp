// `vanto-cli upload`: carried out by vanto-cli-upload (see HandOver.hpp and
// cli/upload/Command.hpp).

#include "cli/commands/HandOver.hpp"

namespace cli {

int Upload(const Args& args, Io& io) {
  return handOver("vanto-cli-upload", args, io, "upload:");
}

}  // namespace cli
