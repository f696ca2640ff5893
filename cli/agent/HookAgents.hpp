#pragma once
// The agents whose hooks run `sync-<agent> --hook` and whose sessions are
// files we read (Codex CLI, Gemini CLI, ...): what vanto-cli itself must know
// about them to answer a hook at once, without the readers (which run in
// vanto-cli-sync). A new agent adds its row here and its reader to
// AgentFiles.cpp.

#include <span>
#include <string_view>

namespace cli::agent {

struct HookAgent {
  std::string_view name;  // the command is sync-<name>, the rate key <name>:<session>
  // Hook events after which the session's files are read at once, inside
  // the rate limit too: the session (or a sub-agent of it) has ended.
  std::span<const std::string_view> forcedEvents;
};

inline constexpr std::string_view kCodexForced[] = {"SessionEnd", "SubagentStop"};
inline constexpr std::string_view kGeminiForced[] = {"SessionEnd"};

// Qwen Code fires no SessionEnd in a run with -p; a turn's end holds the turn.
inline constexpr std::string_view kQwenForced[] = {"Stop", "SubagentStop", "SessionEnd"};
// GitHub Copilot CLI's hooks record from their payloads (CopilotHook.hpp);
// its row is here for the backfill of its session files.
inline constexpr std::string_view kCopilotForced[] = {"sessionEnd"};

inline constexpr HookAgent kHookAgents[] = {
    {"codex", kCodexForced},
    {"gemini", kGeminiForced},
    {"copilot", kCopilotForced},
    {"qwen", kQwenForced},
};

inline const HookAgent* findHookAgent(std::string_view name) {
  for (const HookAgent& a : kHookAgents)
    if (a.name == name) return &a;
  return nullptr;
}

inline bool forcesRead(const HookAgent& agent, std::string_view event) {
  for (auto e : agent.forcedEvents)
    if (e == event) return true;
  return false;
}

}  // namespace cli::agent
