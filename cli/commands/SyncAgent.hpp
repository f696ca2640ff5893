#pragma once
// `vanto-cli sync-codex`, `sync-gemini`, `sync-copilot`, `sync-qwen`: the
// agents whose sessions are files, read from one table
// (cli/agent/AgentFiles.hpp). What was written to an agent's session files
// since the last run becomes heartbeat rows. As the target of the agent's
// hooks (--hook) it reads the files of the one session the payload names, at
// most once a minute per session and always at its end; without a payload it
// reads every session file (the first run is the backfill).
//
// Two halves, as for sync-claude: vanto-cli answers a hook at once
// (SyncAgentCheck.cpp; these agents wait for every hook), vanto-cli-sync reads
// the files with simdjson (SyncAgent.cpp). Both parse the options declared here.

#include <optional>
#include <string>
#include <string_view>

#include "cli/Io.hpp"
#include "cli/Options.hpp"

namespace cli {

struct SyncAgentOptions {
  bool hook = false;
  bool all = false;
  bool verbose = false;
};

// The parser of sync-<agent>'s options, writing into `o`.
inline Options SyncAgentParser(std::string_view agent, SyncAgentOptions* o) {
  const std::string name(agent);
  Options options("sync-" + name + ":", "usage: vanto-cli sync-" + name + " [options]");
  options.addBool("hook", &o->hook,
                  "read the agent's hook payload from stdin (session_id, transcript_path, …)");
  options.addBool("all", &o->all, "scan every session file even when a hook payload is present");
  options.addBool("v", &o->verbose, "print what was found");
  return options;
}

// vanto-cli's half: ends a run while the app is not running or the hook's
// session was read less than a minute ago; a hook run with work to do is
// started detached, and ends at once. Else hands the run over.
std::optional<int> SyncAgentCheck(std::string_view agent, const Args& args, Io& io);

// vanto-cli-sync's half. Failures lead with `failPrefix` ("sync-codex:", or
// "sync:" when `sync` runs it; then an agent whose data is not there is
// passed over).
int SyncAgent(std::string_view agent, const Args& args, Io& io, std::string_view failPrefix);

// The rows of SyncCommands.hpp.
std::optional<int> SyncCodexCheck(const Args& args, Io& io);
int SyncCodex(const Args& args, Io& io, std::string_view failPrefix);
std::optional<int> SyncGeminiCheck(const Args& args, Io& io);
int SyncGemini(const Args& args, Io& io, std::string_view failPrefix);
std::optional<int> SyncQwenCheck(const Args& args, Io& io);
int SyncQwen(const Args& args, Io& io, std::string_view failPrefix);
// GitHub Copilot CLI writes its session file too late for a hook to read
// it: its hook records from the payload (SyncCopilotCheck.cpp).
std::optional<int> SyncCopilotCheck(const Args& args, Io& io);
int SyncCopilot(const Args& args, Io& io, std::string_view failPrefix);

}  // namespace cli
