#pragma once
// vanto-cli-sync's commands: every agent's sync command (SyncCommands.hpp)
// and `sync`, which runs them all. vanto-cli hands them over (HandOver.hpp).

#include "cli/Io.hpp"

namespace cli {

// `vanto-cli sync`: every agent's sync command in turn, each given the same
// options; the app runs it every minute while an agent's data exists.
int Sync(const Args& args, Io& io);

// vanto-cli-sync's command line: the command's name, then its arguments.
int DispatchSync(const Args& args, Io& io);

}  // namespace cli
