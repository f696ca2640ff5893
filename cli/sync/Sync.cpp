// `vanto-cli sync`: sync-claude then sync-opencode with the same arguments,
// then the agents read from files of their own (Codex CLI, Gemini CLI, GitHub
// Copilot CLI, Qwen Code) where their data exists; the app runs it every
// minute while any of the agents' data exists.

#include "cli/Options.hpp"
#include "cli/agent/AgentFiles.hpp"
#include "cli/sync/SyncCommands.hpp"
#include "common/Files.hpp"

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
  int status = RunSyncOpencode(args, io);
  // The agents read from files of their own: each runs when its folder
  // exists, and one with bad input does not keep the others from running.
  Args own;
  if (verbose) own.push_back("-v");
  if (all) own.push_back("--all");
  for (const agent::AgentFiles& files : agent::AllAgentFiles()) {
    if (!files.present()) continue;
    if (int s = RunSyncAgent(files, own, io); s != 0 && status == 0) status = s;
  }
  return status;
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
