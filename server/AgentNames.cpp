#include "server/AgentNames.hpp"

namespace server {

std::string agentDisplayName(std::string_view tool) {
  static constexpr struct {
    std::string_view tool, name;
  } kNames[] = {
      {"claude", "Claude Code"}, {"opencode", "opencode"},          {"codex", "Codex CLI"},
      {"gemini", "Gemini CLI"},  {"copilot", "GitHub Copilot CLI"}, {"qwen", "Qwen Code"},
  };
  for (const auto& n : kNames)
    if (n.tool == tool) return std::string(n.name);
  return std::string(tool);
}

}  // namespace server
