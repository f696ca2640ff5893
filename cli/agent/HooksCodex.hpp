#pragma once
// Our hooks in Codex CLI's $CODEX_HOME/hooks.json (Claude Code's shape),
// running `vanto-cli sync-codex --hook`. Codex runs a new or changed hook only
// after the user trusted it (/hooks in Codex, recorded in config.toml as
// [hooks.state."<file>:<event>:<group>:<handler>"] with a trusted_hash). That
// is the user's decision: we only read it, to say so in `hooks status`.

#include <string>

#include "cli/agent/HooksFile.hpp"

namespace cli::agent {

HooksFile codexHooksFile(const std::string& cli);

// True when every group of ours in hooks.json is trusted in config.toml.
bool CodexHooksTrusted(const HooksFile& file);

// Codex is installed: its folder is there, or its command is on PATH.
bool CodexPresent();

}  // namespace cli::agent
