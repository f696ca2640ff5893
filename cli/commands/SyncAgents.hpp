#pragma once
// `vanto-cli sync-codex`, `sync-gemini`, `sync-copilot`, `sync-qwen`: the
// agents whose sessions are files, read through one table
// (cli/agent/AgentFiles.hpp). What was written to the agent's session files
// since the last run becomes heartbeat rows; the first run is the backfill.
//
// Two halves, as for sync-claude: vanto-cli answers a hook at once
// (SyncAgentsCheck.cpp): these agents wait for their hooks, so a run with work
// to do reads in a detached vanto-cli-sync, and GitHub Copilot CLI's hook,
// whose session file comes too late, records its payload right there.
// vanto-cli-sync reads the files (SyncAgent.cpp).

#include <optional>
#include <string_view>

#include "cli/Io.hpp"

namespace cli {

std::optional<int> SyncCodexCheck(const Args& args, Io& io);
std::optional<int> SyncGeminiCheck(const Args& args, Io& io);
std::optional<int> SyncCopilotCheck(const Args& args, Io& io);
std::optional<int> SyncQwenCheck(const Args& args, Io& io);

// vanto-cli-sync's halves. Run by `sync` (failPrefix "sync:"), an agent whose
// data is not on this computer is passed over.
int SyncCodex(const Args& args, Io& io, std::string_view failPrefix);
int SyncGemini(const Args& args, Io& io, std::string_view failPrefix);
int SyncCopilot(const Args& args, Io& io, std::string_view failPrefix);
int SyncQwen(const Args& args, Io& io, std::string_view failPrefix);

}  // namespace cli
