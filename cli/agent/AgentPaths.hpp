#pragma once
// Where Codex CLI, Gemini CLI, GitHub Copilot CLI and Qwen Code keep their
// settings and sessions, as each finds its own folder.

#include <string>

namespace cli::agent {

// $CODEX_HOME when set, else ~/.codex.
std::string CodexHome();

// ($GEMINI_CLI_HOME, else the home directory)/.gemini.
std::string GeminiDir();

// $COPILOT_HOME when set, else ~/.copilot.
std::string CopilotHome();

// ~/.qwen.
std::string QwenDir();

}  // namespace cli::agent
