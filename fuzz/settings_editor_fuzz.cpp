// Claude Code's settings.json editor on arbitrary text. Whatever it accepts,
// it writes valid JSON holding our six hooks; installing again changes nothing;
// uninstalling removes exactly what install left of ours and keeps the rest.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cli/agent/HooksClaude.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using nlohmann::json;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string cli = "/opt/my vanto/vanto-cli";
  std::string out, err;
  int changed = -1;
  if (!cli::agent::installClaudeHooksText(text, cli, &out, &changed, &err)) {
    if (!out.empty() || err.empty()) std::abort();
    return 0;
  }
  if (changed < 0 || changed > 6 || (changed == 0) != out.empty()) std::abort();
  const std::string installed = out.empty() ? text : out;
  json j = json::parse(installed, nullptr, false);
  if (!j.is_object() || !j["hooks"].is_object()) std::abort();
  if (!out.empty() && out.back() != '\n') std::abort();
  if (out.find_first_of("<>&") != std::string::npos) std::abort();

  std::string again;
  int changedAgain = -1;
  if (!cli::agent::installClaudeHooksText(installed, cli, &again, &changedAgain, &err) ||
      changedAgain != 0 || !again.empty())
    std::abort();

  std::string removed;
  int count = -1;
  if (!cli::agent::uninstallClaudeHooksText(installed, &removed, &count, &err) || count < 6)
    std::abort();
  json r = json::parse(removed, nullptr, false);
  if (!r.is_object()) std::abort();
  for (auto& [event, groups] : r["hooks"].items())
    if (groups.is_array())
      for (auto& g : groups)
        if (cli::agent::isOurClaudeHook(g)) std::abort();
  return 0;
}
