#pragma once
// The commands vanto-cli-sync carries out for vanto-cli (see
// cli/commands/HandOver.hpp): sync-claude, sync-opencode, sync-copilot,
// sync-qwen, sync-<agent> for the agents read from one table (AgentFiles),
// and sync, which runs those whose agent's data exists.

#include "cli/commands/Registry.hpp"

namespace cli {

int RunSyncClaude(const Args& args, Io& io);
int RunSyncOpencode(const Args& args, Io& io);
int RunSync(const Args& args, Io& io);

namespace agent {
struct AgentFiles;
}
// sync-<agent> for an agent whose sessions are files (cli/agent/AgentFiles.hpp).
int RunSyncAgent(const agent::AgentFiles& files, const Args& args, Io& io);

// vanto-cli's dispatch with the sync commands carried out in this process.
int DispatchSync(const Args& args, Io& io);

}  // namespace cli
