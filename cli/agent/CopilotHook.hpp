#pragma once
// What GitHub Copilot CLI hands its hooks on standard input, turned into the
// event it stands for. Copilot writes its session file late (see Copilot.hpp),
// so its hooks record from these payloads: camelCase members, "timestamp" in
// Unix milliseconds, and inside a sub-agent "sessionId" naming the sub-agent
// with the session in "parentAgentId".
//
//   userPromptSubmitted  {"sessionId","timestamp","cwd","prompt"[,"agentId","parentAgentId"]}
//   postToolUse          {"sessionId","timestamp","cwd","toolName","toolArgs":{"path"},
//                         "toolResult":{"resultType"}[,"agentId","parentAgentId"]}
//
// Lives in vanto-cli itself (no simdjson): a hook run is one start of it.

#include <string_view>

#include "cli/store/Event.hpp"

namespace cli::agent {

struct CopilotHookEvent {
  bool recorded = false;  // the payload stands for a row
  bool prompt = false;    // a typed prompt (else a file written)
  store::Event event;
};

// False when the text is not a JSON object. A payload of another hook, a
// sub-agent's delegated prompt, a blank prompt, a failed tool or one that
// writes no file gives `recorded` false.
bool parseCopilotHook(std::string_view text, CopilotHookEvent* out);

}  // namespace cli::agent
