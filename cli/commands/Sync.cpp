#include "cli/commands/Sync.hpp"

#include <ostream>
#include <string_view>

#include "cli/Options.hpp"
#include "cli/commands/SyncCommands.hpp"

namespace cli {
namespace {

using SyncFn = int (*)(const Args& args, Io& io, std::string_view failPrefix);

struct SyncCommand {
  std::string_view name;
  SyncFn run;
};

#define VANTO_SYNC_RUN(name, label, help, check, run) {name, run},
constexpr SyncCommand kSyncCommands[] = {VANTO_SYNC_COMMANDS(VANTO_SYNC_RUN)};
#undef VANTO_SYNC_RUN

}  // namespace

int Sync(const Args& args, Io& io) {
  // Every agent's command takes these; checked here so that help and errors are sync's own.
  bool verbose = false, all = false, hook = false;
  Options options("sync:", "usage: vanto-cli sync [options]");
  options.addBool("v", &verbose, "print what was found");
  options.addBool("all", &all, "re-read every transcript and all of opencode's database");
  options.addBool("hook", &hook, "read a Claude Code hook payload from stdin, as sync-claude does");
  if (auto status = parseCommandLine(options, args, io.out, io.err)) return *status;
  for (const SyncCommand& c : kSyncCommands)
    if (int status = c.run(args, io, "sync:"); status != 0) return status;
  return 0;
}

int DispatchSync(const Args& args, Io& io) {
  if (!args.empty()) {
    Args rest(args.begin() + 1, args.end());
    if (args[0] == "sync") return Sync(rest, io);
    for (const SyncCommand& c : kSyncCommands)
      if (args[0] == c.name) return c.run(rest, io, std::string(c.name) + ":");
  }
  // Started by hand: the commands are vanto-cli's.
  return fail(io.err, "vanto-cli-sync:",
              "runs the sync commands vanto-cli hands over (try vanto-cli --help)");
}

}  // namespace cli
