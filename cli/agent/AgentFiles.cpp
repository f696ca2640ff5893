#include "cli/agent/AgentFiles.hpp"

#include <filesystem>

#include "cli/agent/AgentPaths.hpp"
#include "cli/agent/CodexRollout.hpp"
#include "cli/agent/Copilot.hpp"
#include "cli/agent/GeminiChat.hpp"
#include "cli/agent/Qwen.hpp"
#include "common/Files.hpp"

namespace cli::agent {
namespace {

bool codexPresent() {
  return common::isDirectory(common::joinPath(CodexHome(), "sessions"));
}

// The thread's rollout, and at a sub-agent's end the sub-agent's own.
std::vector<std::string> codexHookFiles(const HookInput& in) {
  std::vector<std::string> out = {in.transcriptPath};
  if (!in.agentTranscriptPath.empty() && in.agentTranscriptPath != in.transcriptPath)
    out.push_back(in.agentTranscriptPath);
  return out;
}

bool geminiPresent() {
  return common::isDirectory(common::joinPath(GeminiDir(), "tmp"));
}

// Inside a sub-agent the payload still names the parent's chat and session.
std::vector<std::string> geminiHookFiles(const HookInput& in) {
  std::vector<std::string> out = {in.transcriptPath};
  for (auto& sub : GeminiSubagentChats(in.transcriptPath, in.sessionId))
    out.push_back(std::move(sub));
  return out;
}

bool copilotPresent() {
  return common::isDirectory(common::joinPath(CopilotHome(), "session-state"));
}

// Copilot's hooks are answered from their payloads and name no file to read;
// should one reach the reader, every session file is read.
std::vector<std::string> copilotHookFiles(const HookInput&) {
  return CopilotSessionFiles();
}

bool qwenPresent() {
  return common::isDirectory(QwenProjectsDir());
}

std::vector<std::string> qwenHookFiles(const HookInput& in) {
  return QwenSessionFiles(in.transcriptPath);
}

const AgentFiles kAgents[] = {
    {findHookAgent("codex"), "Codex CLI", codexPresent, CodexRollouts, codexHookFiles,
     ReadCodexRollout},
    {findHookAgent("gemini"), "Gemini CLI", geminiPresent, GeminiChats, geminiHookFiles,
     ReadGeminiChat},
    {findHookAgent("copilot"), "GitHub Copilot CLI", copilotPresent, CopilotSessionFiles,
     copilotHookFiles, ReadCopilotSession},
    {findHookAgent("qwen"), "Qwen Code", qwenPresent, QwenTranscripts, qwenHookFiles,
     ReadQwenTranscript},
};

}  // namespace

std::span<const AgentFiles> AllAgentFiles() {
  return kAgents;
}

const AgentFiles* findAgentFiles(std::string_view name) {
  for (const AgentFiles& a : kAgents)
    if (a.agent && a.agent->name == name) return &a;
  return nullptr;
}

}  // namespace cli::agent
