#pragma once
// The commands vanto-cli-sync carries out for vanto-cli (see
// cli/commands/HandOver.hpp): sync-claude, and sync, which runs it before
// sync-opencode.

#include "cli/commands/Registry.hpp"

namespace cli {

int RunSyncClaude(const Args& args, Io& io);
int RunSync(const Args& args, Io& io);

// vanto-cli's dispatch with sync-claude and sync carried out in this process.
int DispatchSync(const Args& args, Io& io);

}  // namespace cli
