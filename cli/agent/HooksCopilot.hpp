#pragma once
// Our hooks in GitHub Copilot CLI's user settings, $COPILOT_HOME/settings.json
// (default ~/.copilot): "hooks" maps an event to a list of hook objects
// ({"type": "command", "bash": C, "timeoutSec": N}), no groups. A repository's
// .github/hooks are the repository's: never ours to write.

#include <string>

#include "cli/agent/HooksFile.hpp"

namespace cli::agent {

HooksFile copilotHooksFile(const std::string& cli);

// Copilot CLI is installed: its folder is there, or its command is on PATH.
bool CopilotPresent();

}  // namespace cli::agent
