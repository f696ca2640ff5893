// `vanto-cli sync`: sync-claude then sync-opencode with the same arguments;
// the app runs it every minute while Claude Code or opencode data exists.

#include "cli/sync/SyncCommands.hpp"

namespace cli {

int RunSync(const Args& args, Io& io) {
  if (int status = RunSyncClaude(args, io); status != 0) return status;
  return SyncOpencode(args, io);
}

int DispatchSync(const Args& args, Io& io) {
  if (!args.empty() && (args[0] == "sync-claude" || args[0] == "sync")) {
    Args rest(args.begin() + 1, args.end());
    return args[0] == "sync" ? RunSync(rest, io) : RunSyncClaude(rest, io);
  }
  return Dispatch(args, io);
}

}  // namespace cli
