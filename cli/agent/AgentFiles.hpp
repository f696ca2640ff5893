#pragma once
// The readers of the agents that keep their sessions in files (Codex CLI's
// rollouts, Gemini CLI's chats, ...), one row each, so that `sync` reads
// every agent whose data exists and `sync-<agent>` is the same command for
// all of them. Each file is read from the byte offset saved for it in
// <agent>-offsets.json, as Claude Code's transcripts are.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/agent/HookAgents.hpp"
#include "cli/agent/HookInput.hpp"
#include "cli/store/Event.hpp"

namespace cli::agent {

struct AgentFiles {
  const HookAgent* agent;
  const char* label;  // the agent as people know it: "Codex CLI"
  // Whether the agent left any data on this computer.
  bool (*present)();
  // Every session file, newest first (the backfill's list).
  std::vector<std::string> (*sessionFiles)();
  // The files a hook's payload points to: its session's, its sub-agents'.
  std::vector<std::string> (*hookFiles)(const HookInput& input);
  // Appends the events of `path` after `offset`; see ReadCodexRollout.
  bool (*read)(const std::string& path, int64_t offset, std::vector<store::Event>* events,
               int64_t* newOffset, int64_t* badLine, std::string* err);
};

std::span<const AgentFiles> AllAgentFiles();
const AgentFiles* findAgentFiles(std::string_view name);

}  // namespace cli::agent
