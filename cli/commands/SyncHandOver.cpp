// `vanto-cli sync-claude` and `vanto-cli sync`: carried out by vanto-cli-sync,
// which reads transcripts with simdjson (see HandOver.hpp and cli/sync/).
//
// Claude Code runs `sync-claude --hook` on every hook event, and most of those
// runs end before any transcript is read: the app is not running, or the
// session was synced less than a minute ago. Those checks are made here, so
// that such a run costs one start of this static program; only a run with work
// to do is handed over, with the hook payload already read passed on as its
// standard input.

#include <unistd.h>

#include <chrono>
#include <iostream>
#include <sstream>

#include "cli/Options.hpp"
#include "cli/agent/HookInput.hpp"
#include "cli/agent/Rate.hpp"
#include "cli/collector/Collector.hpp"
#include "cli/commands/HandOver.hpp"

namespace cli {

int SyncClaude(const Args& args, Io& io) {
  bool hook = false, all = false, verbose = false;
  Options options("sync-claude:", "usage: vanto-cli sync-claude [options]");
  options.addBool("hook", &hook, "");
  options.addBool("all", &all, "");
  options.addBool("v", &verbose, "");
  std::ostringstream quiet;
  // Help and usage errors are vanto-cli-sync's to print.
  if (parseCommandLine(options, args, quiet, quiet))
    return handOver("vanto-cli-sync", withCommand("sync-claude", args), io, "sync-claude:");
  if (!collector::collectorRunning()) return 0;
  // In-process callers (tests) give a stream of their own; only the real
  // standard input is read here and passed on.
  if (hook && &io.in == &std::cin) {
    std::string text;
    if (!agent::readInputBounded(STDIN_FILENO, agent::kHookInputLimit, agent::kHookInputWait,
                                 &text))
      text.clear();
    agent::HookInput input;
    if (!text.empty() && agent::parseHookInput(text, &input) && !input.transcriptPath.empty() &&
        !all) {
      const bool force = input.hookEventName == "SessionEnd";
      int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
      if (!agent::ShouldSend("claude:" + input.sessionId, "", force, now)) return 0;
    }
    // Should this fail, vanto-cli-sync finds the payload gone and scans every transcript.
    replaceStdin(text);
  }
  return handOver("vanto-cli-sync", withCommand("sync-claude", args), io, "sync-claude:");
}

int Sync(const Args& args, Io& io) {
  return handOver("vanto-cli-sync", withCommand("sync", args), io, "sync:");
}

}  // namespace cli
