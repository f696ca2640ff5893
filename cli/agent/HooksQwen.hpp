#pragma once
// Our hooks in Qwen Code's ~/.qwen/settings.json ("hooks", Claude Code's
// shape), running `vanto-cli sync-qwen --hook`.

#include <string>

#include "cli/agent/HooksFile.hpp"

namespace cli::agent {

HooksFile qwenHooksFile(const std::string& cli);

// Qwen Code is installed: its folder is there, or its command is on PATH.
bool QwenPresent();

}  // namespace cli::agent
