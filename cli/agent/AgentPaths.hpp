#pragma once
// Where Codex CLI and Gemini CLI keep their settings and sessions, as each
// finds its own folder.

#include <string>

namespace cli::agent {

// $CODEX_HOME when set, else ~/.codex.
std::string CodexHome();

// ($GEMINI_CLI_HOME, else the home directory)/.gemini.
std::string GeminiDir();

}  // namespace cli::agent
