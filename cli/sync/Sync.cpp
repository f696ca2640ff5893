// `vanto-cli sync`: sync-claude then sync-opencode with the same arguments;
// the app runs it every minute while Claude Code or opencode data exists.

#include "cli/sync/SyncCommands.hpp"

namespace cli {

int RunSync(const Args& args, Io& io) {
  if (int status = RunSyncClaude(args, io); status != 0) return status;
  return RunSyncOpencode(args, io);
}

int DispatchSync(const Args& args, Io& io) {
  if (!args.empty()) {
    Args rest(args.begin() + 1, args.end());
    if (args[0] == "sync") return RunSync(rest, io);
    if (args[0] == "sync-claude") return RunSyncClaude(rest, io);
    if (args[0] == "sync-opencode") return RunSyncOpencode(rest, io);
  }
  return Dispatch(args, io);
}

}  // namespace cli
