#include "cli/agent/CopilotHook.hpp"

#include <nlohmann/json.hpp>

#include "cli/agent/Copilot.hpp"
#include "common/Text.hpp"

namespace cli::agent {
namespace {

std::string text(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The tools that write a file and name it in "path" (the others, "view"
// among them, name files they only read).
bool writesFile(const std::string& tool) {
  return tool == "create" || tool == "edit";
}

}  // namespace

bool parseCopilotHook(std::string_view input, CopilotHookEvent* out) {
  *out = CopilotHookEvent{};
  nlohmann::json j = nlohmann::json::parse(input, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return false;
  auto ts = j.find("timestamp");
  if (ts == j.end() || !ts->is_number() || ts->get<double>() <= 0) return true;
  const std::string parent = text(j, "parentAgentId");
  const std::string session = parent.empty() ? text(j, "sessionId") : parent;
  if (session.empty()) return true;

  store::Event e;
  e.TS = ts->get<double>() / 1000;
  e.Tool = kCopilotTool;
  e.App = kCopilotApp;
  e.Dir = text(j, "cwd");
  e.Source = kCopilotSource;
  e.Session = session;

  if (auto prompt = j.find("prompt"); prompt != j.end()) {
    // A sub-agent's opening prompt comes through the same hook.
    if (!prompt->is_string() || common::trimSpace(prompt->get<std::string>()).empty() ||
        !text(j, "agentId").empty() || !parent.empty())
      return true;
    out->recorded = out->prompt = true;
    out->event = std::move(e);
    return true;
  }
  auto args = j.find("toolArgs");
  auto result = j.find("toolResult");
  if (args == j.end() || !args->is_object() || result == j.end() || !result->is_object() ||
      text(*result, "resultType") != "success" || !writesFile(text(j, "toolName")))
    return true;
  e.Entity = text(*args, "path");
  if (!e.Entity.starts_with("/")) return true;
  out->recorded = true;
  out->event = std::move(e);
  return true;
}

}  // namespace cli::agent
