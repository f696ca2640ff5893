// `vanto-cli sync-qwen`: carried out by vanto-cli-sync, which reads Qwen
// Code's session files with simdjson. Qwen Code waits for its hooks and runs
// UserPromptSubmit before every model call, so the checks that end most hook
// runs are made here, in one start of this static program: the app is not
// running, or the session was read less than a minute ago (the end of a turn
// always reads). Only a run with work to do is handed over, with the payload
// passed on as its standard input.

#include <chrono>
#include <iostream>

#include "cli/agent/HookInput.hpp"
#include "cli/agent/QwenHook.hpp"
#include "cli/agent/Rate.hpp"
#include "cli/collector/Collector.hpp"
#include "cli/commands/AgentSyncOptions.hpp"
#include "cli/commands/HandOver.hpp"

namespace cli {

int SyncQwen(const Args& args, Io& io) {
  AgentSyncOptions o;
  Options options("sync-qwen:", "usage: vanto-cli sync-qwen [options]");
  o.declare(options, "Qwen Code", "session_id, transcript_path, …");
  if (auto status = parseCommandLine(options, args, io.out, io.err)) return *status;
  if (o.hook) {
    if (!collector::collectorRunning()) return 0;
    std::string text = agent::readHookText(io.in);
    agent::HookInput input;
    if (!text.empty() && agent::parseHookInput(text, &input) && !input.transcriptPath.empty() &&
        !o.all) {
      const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
      if (!agent::ShouldSend("qwen:" + input.sessionId, "", agent::qwenTurnEnded(input.hookEventName),
                             now))
        return 0;
    }
    // Tests running in-process pass the payload on as their own stream.
    if (&io.in == &std::cin) replaceStdin(text);
  }
  return handOver("vanto-cli-sync", withCommand("sync-qwen", args), io, "sync-qwen:");
}

}  // namespace cli
