#pragma once
// The commands vanto-cli-sync carries out for vanto-cli (see
// cli/commands/HandOver.hpp): sync-claude, sync-opencode, and sync, which
// runs the two.

#include "cli/commands/Registry.hpp"

namespace cli {

int RunSyncClaude(const Args& args, Io& io);
int RunSyncOpencode(const Args& args, Io& io);
int RunSync(const Args& args, Io& io);

// vanto-cli's dispatch with the sync commands carried out in this process.
int DispatchSync(const Args& args, Io& io);

}  // namespace cli
