#include <cstdlib>

#include "cli/agent/HooksCodex.hpp"

#include <algorithm>
#include <cctype>

#include "cli/agent/AgentPaths.hpp"
#include "cli/agent/Quote.hpp"
#include "common/Files.hpp"

namespace cli::agent {
namespace {

// The events that tell us something: a typed prompt, a tool's end, a
// sub-agent's end (its own rollout is read then), a turn's end and the
// session's end (read whatever the rate limit held back).
const std::vector<std::string> kEvents = {"UserPromptSubmit", "PostToolUse", "SubagentStop", "Stop",
                                          "SessionEnd"};

// "PostToolUse", "post_tool_use" and "postToolUse" alike.
std::string eventKey(std::string_view event) {
  std::string out;
  for (char c : event)
    if (c != '_') out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

}  // namespace

HooksFile codexHooksFile(const std::string& cli) {
  HooksFile f;
  f.agent = "codex";
  f.path = common::joinPath(CodexHome(), "hooks.json");
  f.shownPath =
      std::getenv("CODEX_HOME") && *std::getenv("CODEX_HOME") ? f.path : "~/.codex/hooks.json";
  f.command = shellWord(cli) + " sync-codex --hook";
  // Codex holds the session's end hooks to 3 seconds; ours returns at once.
  f.edit =
      commandHookEdit("codex", f.command, kEvents, [command = f.command](const std::string& e) {
        return nlohmann::json{
            {"matcher", e == "PostToolUse" ? "*" : ""},
            {"hooks",
             nlohmann::json::array({{{"type", "command"}, {"command", command}, {"timeout", 3}}})}};
      });
  return f;
}

bool CodexHooksTrusted(const HooksFile& file) {
  auto groups = HooksFileGroups(file);
  if (groups.empty()) return false;
  std::string config;
  if (!common::readFile(common::joinPath(CodexHome(), "config.toml"), &config, nullptr))
    return false;
  // Keys "<file>:<event>:<group>:<handler>" whose table holds a trusted_hash.
  const std::string lead = "\"" + file.path + ":";
  auto trusted = [&](const OurGroup& g) {
    for (size_t at = config.find(lead); at != std::string::npos; at = config.find(lead, at + 1)) {
      size_t close = config.find('"', at + lead.size());
      if (close == std::string::npos) break;
      std::string rest = config.substr(at + lead.size(), close - at - lead.size());
      size_t c2 = rest.rfind(':'), c1 = c2 == std::string::npos ? c2 : rest.rfind(':', c2 - 1);
      if (c1 == std::string::npos) continue;
      if (eventKey(rest.substr(0, c1)) != eventKey(g.event) ||
          rest.substr(c1 + 1, c2 - c1 - 1) != std::to_string(g.index))
        continue;
      size_t next = config.find("\n[", close);
      if (config.substr(close, next == std::string::npos ? std::string::npos : next - close)
              .find("trusted_hash") != std::string::npos)
        return true;
    }
    return false;
  };
  return std::all_of(groups.begin(), groups.end(), trusted);
}

bool CodexPresent() {
  return common::isDirectory(CodexHome()) || common::onPath("codex");
}

}  // namespace cli::agent
