// What vanto-cli settles of `sync-codex`, `sync-gemini`, `sync-qwen` before
// handing it over to vanto-cli-sync (see SyncAgent.hpp).
//
// These agents wait for each hook to end before they go on, and run one on
// every event, so a hook run returns at once: the checks that end most runs
// (the app is not running, the session was read less than a minute ago) are
// made here, in this static program, and a run with work to do is started
// detached, with the payload already read as its standard input.

#include <unistd.h>

#include <chrono>
#include <iostream>
#include <sstream>

#include "cli/agent/HookAgents.hpp"
#include "cli/agent/HookInput.hpp"
#include "cli/agent/Rate.hpp"
#include "cli/collector/Collector.hpp"
#include "cli/commands/HandOver.hpp"
#include "cli/commands/SyncAgent.hpp"

namespace cli {

std::optional<int> SyncAgentCheck(std::string_view name, const Args& args, Io& io) {
  const agent::HookAgent* hookAgent = agent::findHookAgent(name);
  SyncAgentOptions o;
  Options options = SyncAgentParser(name, &o);
  std::ostringstream quiet;
  // Help and usage errors are vanto-cli-sync's to print.
  if (parseCommandLine(options, args, quiet, quiet) || !hookAgent) return std::nullopt;
  if (!collector::collectorRunning()) return 0;
  // In-process callers (tests) give a stream of their own: handed over as it is.
  if (!o.hook || &io.in != &std::cin) return std::nullopt;

  std::string text;
  if (!agent::readInputBounded(STDIN_FILENO, agent::kHookInputLimit, agent::kHookInputWait, &text))
    text.clear();
  agent::HookInput input;
  if (!text.empty() && agent::parseHookInput(text, &input) && !input.transcriptPath.empty() &&
      !o.all) {
    int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    if (!agent::ShouldSend(std::string(name) + ":" + input.sessionId, "",
                           agent::forcesRead(*hookAgent, input.hookEventName), now))
      return 0;
  }
  // Whatever happens to the reading, the agent goes on: a hook's failure
  // would stop it (Codex blocks on a hook's exit status 2).
  Args handed = {"sync-" + std::string(name)};
  handed.insert(handed.end(), args.begin(), args.end());
  startDetached("vanto-cli-sync", handed, text);
  return 0;
}

std::optional<int> SyncCodexCheck(const Args& args, Io& io) {
  return SyncAgentCheck("codex", args, io);
}

std::optional<int> SyncGeminiCheck(const Args& args, Io& io) {
  return SyncAgentCheck("gemini", args, io);
}

std::optional<int> SyncQwenCheck(const Args& args, Io& io) {
  return SyncAgentCheck("qwen", args, io);
}

}  // namespace cli
