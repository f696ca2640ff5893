#include <cstdlib>

#include "cli/agent/HooksGemini.hpp"

#include "cli/agent/AgentPaths.hpp"
#include "cli/agent/Quote.hpp"
#include "common/Files.hpp"

namespace cli::agent {
namespace {

// A typed prompt (BeforeAgent fires for those only), a tool's end, a turn's
// end and the session's end.
const std::vector<std::string> kEvents = {"BeforeAgent", "AfterTool", "AfterAgent", "SessionEnd"};

}  // namespace

HooksFile geminiHooksFile(const std::string& cli) {
  HooksFile f;
  f.agent = "gemini";
  f.path = common::joinPath(GeminiDir(), "settings.json");
  f.shownPath = std::getenv("GEMINI_CLI_HOME") && *std::getenv("GEMINI_CLI_HOME")
                    ? f.path
                    : "~/.gemini/settings.json";
  f.command = shellWord(cli) + " sync-gemini --hook";
  f.edit =
      commandHookEdit("gemini", f.command, kEvents, [command = f.command](const std::string& e) {
        return nlohmann::json{{"matcher", e == "AfterTool" ? "*" : ""},
                              {"hooks", nlohmann::json::array({{{"name", "vanto-zarn"},
                                                                {"type", "command"},
                                                                {"command", command},
                                                                {"timeout", 5000}}})}};
      });
  return f;
}

bool GeminiPresent() {
  return common::isDirectory(GeminiDir()) || common::onPath("gemini");
}

}  // namespace cli::agent
