// `vanto-cli sync-codex`, `sync-gemini`, ...: carried out by vanto-cli-sync
// (cli/sync/SyncAgent.cpp), which reads the agents' files with simdjson.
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

#include "cli/Options.hpp"
#include "cli/agent/HookAgents.hpp"
#include "cli/agent/HookInput.hpp"
#include "cli/agent/Rate.hpp"
#include "cli/collector/Collector.hpp"
#include "cli/commands/HandOver.hpp"

namespace cli {
namespace {

int syncAgent(std::string_view name, const Args& args, Io& io) {
  const agent::HookAgent* hookAgent = agent::findHookAgent(name);
  const std::string command = "sync-" + std::string(name);
  const std::string prefix = command + ":";
  Args handed = {command};
  handed.insert(handed.end(), args.begin(), args.end());
  bool hook = false, all = false, verbose = false;
  Options options(prefix, "usage: vanto-cli " + command + " [options]");
  options.addBool("hook", &hook, "");
  options.addBool("all", &all, "");
  options.addBool("v", &verbose, "");
  std::ostringstream quiet;
  // Help and usage errors are vanto-cli-sync's to print.
  if (parseCommandLine(options, args, quiet, quiet) || !hookAgent)
    return handOver("vanto-cli-sync", handed, io, prefix.c_str());
  if (!collector::collectorRunning()) return 0;
  // In-process callers (tests) give a stream of their own: handed over as it is.
  if (!hook || &io.in != &std::cin) return handOver("vanto-cli-sync", handed, io, prefix.c_str());

  std::string text;
  if (!agent::readInputBounded(STDIN_FILENO, agent::kHookInputLimit, agent::kHookInputWait, &text))
    text.clear();
  agent::HookInput input;
  if (!text.empty() && agent::parseHookInput(text, &input) && !input.transcriptPath.empty() &&
      !all) {
    int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    if (!agent::ShouldSend(std::string(name) + ":" + input.sessionId, "",
                           agent::forcesRead(*hookAgent, input.hookEventName), now))
      return 0;
  }
  // Whatever happens to the reading, the agent goes on: a hook's failure
  // would stop it (Codex blocks on a hook's exit status 2).
  startDetached("vanto-cli-sync", handed, text);
  return 0;
}

}  // namespace

int SyncCodex(const Args& args, Io& io) {
  return syncAgent("codex", args, io);
}

int SyncGemini(const Args& args, Io& io) {
  return syncAgent("gemini", args, io);
}

int SyncQwen(const Args& args, Io& io) {
  return syncAgent("qwen", args, io);
}

}  // namespace cli
