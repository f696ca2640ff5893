#pragma once
// Where Claude Code keeps its settings and transcripts.

#include <string>

namespace cli::agent {

// Claude Code's own folder: $CLAUDE_CONFIG_DIR when set, else ~/.claude.
std::string ClaudeConfigDir();

// <Claude Code's folder>/projects, one folder per project with a transcript per session.
std::string ClaudeDir();

}  // namespace cli::agent
