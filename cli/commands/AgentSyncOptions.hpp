#pragma once
// The options of sync-copilot and sync-qwen, declared once for both halves of
// each command: vanto-cli, which answers a hook, and vanto-cli-sync, which
// reads the agent's files.

#include <string>

#include "cli/Options.hpp"

namespace cli {

struct AgentSyncOptions {
  bool hook = false, all = false, verbose = false;

  // `agent` as the help names it ("GitHub Copilot CLI"); `payload` what its hook payload holds.
  void declare(Options& options, const std::string& agent, const std::string& payload) {
    options.addBool("hook", &hook,
                    "read a " + agent + " hook payload from stdin (" + payload + ")");
    options.addBool("all", &all, "re-read every session file from its start (idempotent)");
    options.addBool("v", &verbose, "print what was found");
  }
};

}  // namespace cli
