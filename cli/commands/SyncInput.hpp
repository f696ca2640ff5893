#pragma once
// The hook payload the sync commands read in --hook mode.

#include <istream>

#include "cli/agent/HookInput.hpp"

namespace cli {

// The agent writes the payload to our standard input; a process that keeps
// the pipe open must not hold the agent up, so the real standard input is read
// bounded in size and given up on after 2 seconds. Tests running a command
// in-process pass a stream, read as it is. Unusable input reads as empty.
agent::HookInput readHookInput(std::istream& in);

}  // namespace cli
