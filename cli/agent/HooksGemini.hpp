#pragma once
// Our hooks in Gemini CLI's ~/.gemini/settings.json ("hooks", Claude Code's
// shape with named hooks and timeouts in milliseconds), running `vanto-cli
// sync-gemini --hook`.

#include <string>

#include "cli/agent/HooksFile.hpp"

namespace cli::agent {

HooksFile geminiHooksFile(const std::string& cli);

// Gemini CLI is installed: its folder is there, or its command is on PATH.
bool GeminiPresent();

}  // namespace cli::agent
