// `vanto-cli sync`: sync-claude then sync-opencode with the same arguments;
// the app runs it every minute while Claude Code or opencode data exists.

#include "cli/commands/Registry.hpp"

namespace cli {

int Sync(const Args& args, Io& io) {
  if (int status = SyncClaude(args, io); status != 0) return status;
  return SyncOpencode(args, io);
}

}  // namespace cli
