#include "cli/agent/AgentPaths.hpp"

#include <cstdlib>

#include "common/Files.hpp"

namespace cli::agent {

std::string CodexHome() {
  const char* dir = std::getenv("CODEX_HOME");
  if (dir && *dir) return dir;
  return common::joinPath(common::homeDirectory(), ".codex");
}

std::string GeminiDir() {
  const char* home = std::getenv("GEMINI_CLI_HOME");
  return common::joinPath(home && *home ? std::string(home) : common::homeDirectory(), ".gemini");
}

std::string CopilotHome() {
  const char* dir = std::getenv("COPILOT_HOME");
  if (dir && *dir) return dir;
  return common::joinPath(common::homeDirectory(), ".copilot");
}

std::string QwenDir() {
  return common::joinPath(common::homeDirectory(), ".qwen");
}

}  // namespace cli::agent
