#include "cli/agent/HooksQwen.hpp"

#include "cli/agent/AgentPaths.hpp"
#include "cli/agent/Quote.hpp"
#include "common/Files.hpp"

namespace cli::agent {
namespace {

// A tool's end, a turn's end (its own and a sub-agent's) and the session's
// end. Not UserPromptSubmit: Qwen runs it before every model call, and the
// first time before the prompt is in the session's file.
const std::vector<std::string> kEvents = {"PostToolUse", "Stop", "SubagentStop", "SessionEnd"};

}  // namespace

HooksFile qwenHooksFile(const std::string& cli) {
  HooksFile f;
  f.agent = "qwen";
  f.path = common::joinPath(QwenDir(), "settings.json");
  f.shownPath = "~/.qwen/settings.json";
  f.command = shellWord(cli) + " sync-qwen --hook";
  f.edit = commandHookEdit("qwen", f.command, kEvents, [command = f.command](const std::string& e) {
    return nlohmann::json{
        {"matcher", e == "PostToolUse" ? "*" : ""},
        {"hooks",
         nlohmann::json::array({{{"type", "command"}, {"command", command}, {"timeout", 30}}})}};
  });
  return f;
}

bool QwenPresent() {
  return common::isDirectory(QwenDir()) || common::onPath("qwen");
}

}  // namespace cli::agent
