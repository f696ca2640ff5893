// `vanto-cli sync`: sync-claude, sync-opencode, then sync-<agent> for each
// other agent whose data exists, with the same arguments; the app runs it
// every minute while any agent's data exists.

#include "cli/Options.hpp"
#include "cli/agent/AgentFiles.hpp"
#include "cli/sync/SyncCommands.hpp"

namespace cli {

int RunSync(const Args& args, Io& io) {
  // Both commands take these; checked here so that help and errors are sync's own.
  bool verbose = false, all = false, hook = false;
  Options options("sync:", "usage: vanto-cli sync [options]");
  options.addBool("v", &verbose, "print what was found");
  options.addBool("all", &all, "re-read every transcript and all of opencode's database");
  options.addBool("hook", &hook, "read a Claude Code hook payload from stdin, as sync-claude does");
  if (auto status = parseCommandLine(options, args, io.out, io.err)) return *status;
  if (int status = RunSyncClaude(args, io); status != 0) return status;
  if (int status = RunSyncOpencode(args, io); status != 0) return status;
  // One agent's bad file does not keep the others from being read.
  int worst = 0;
  for (const agent::AgentFiles& files : agent::AllAgentFiles())
    if (files.present())
      if (int status = RunSyncAgent(files, args, io); status != 0) worst = status;
  return worst;
}

int DispatchSync(const Args& args, Io& io) {
  if (!args.empty()) {
    Args rest(args.begin() + 1, args.end());
    if (args[0] == "sync") return RunSync(rest, io);
    if (args[0] == "sync-claude") return RunSyncClaude(rest, io);
    if (args[0] == "sync-opencode") return RunSyncOpencode(rest, io);
    if (args[0].starts_with("sync-"))
      if (const agent::AgentFiles* files = agent::findAgentFiles(args[0].substr(5)))
        return RunSyncAgent(*files, rest, io);
  }
  return Dispatch(args, io);
}

}  // namespace cli
