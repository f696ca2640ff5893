#include "cli/agent/HooksCopilot.hpp"

#include <cstdlib>

#include "cli/agent/AgentPaths.hpp"
#include "cli/agent/Quote.hpp"
#include "common/Files.hpp"

namespace cli::agent {
namespace {

// The two events that stand for a row: a typed prompt and a tool's end.
const std::vector<std::string> kEvents = {"userPromptSubmitted", "postToolUse"};

std::string bashOf(const nlohmann::json& hook) {
  if (!hook.is_object()) return "";
  auto it = hook.find("bash");
  return it != hook.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

HooksFile copilotHooksFile(const std::string& cli) {
  HooksFile f;
  f.agent = "copilot";
  f.path = common::joinPath(CopilotHome(), "settings.json");
  const char* home = std::getenv("COPILOT_HOME");
  f.shownPath = home && *home ? f.path : "~/.copilot/settings.json";
  f.command = shellWord(cli) + " sync-copilot --hook";
  // Copilot lists hook objects under each event; each is a "group" here.
  const std::string command = f.command;
  f.edit.events = kEvents;
  f.edit.group = [command](const std::string&) {
    return nlohmann::json{{"type", "command"}, {"bash", command}, {"timeoutSec", 30}};
  };
  f.edit.isOurs = [command](const nlohmann::json& hook) {
    const std::string c = bashOf(hook);
    return c == command ||
           (c.find("vanto") != std::string::npos && c.find("sync-copilot") != std::string::npos);
  };
  f.edit.isCurrent = [command](const nlohmann::json& hook) { return bashOf(hook) == command; };
  return f;
}

bool CopilotPresent() {
  return common::isDirectory(CopilotHome()) || common::onPath("copilot");
}

}  // namespace cli::agent
