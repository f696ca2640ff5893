#pragma once
// `vanto-cli sync-claude`: turns the unread part of Claude Code's transcripts
// into heartbeat rows. As the target of Claude Code's hooks (--hook) it reads
// the one session the hook names, at most once a minute per session; without
// a hook payload it reads every transcript (the first run is the backfill).
//
// Two halves: vanto-cli makes the checks that end most hook runs
// (SyncClaudeCheck.cpp), vanto-cli-sync reads the transcripts with simdjson
// (SyncClaude.cpp). Both parse the options declared here.

#include <optional>
#include <string_view>

#include "cli/Io.hpp"
#include "cli/Options.hpp"

namespace cli {

struct SyncClaudeOptions {
  bool hook = false;
  bool all = false;
  bool verbose = false;
};

// The parser of sync-claude's options, writing into `o`.
inline Options SyncClaudeParser(SyncClaudeOptions* o) {
  Options options("sync-claude:", "usage: vanto-cli sync-claude [options]");
  options.addBool("hook", &o->hook,
                  "read a Claude Code hook payload from stdin (session_id, transcript_path, …)");
  options.addBool("all", &o->all, "scan every transcript even when a hook payload is present");
  options.addBool("v", &o->verbose, "print what was found");
  return options;
}

// vanto-cli's half: ends a run while the app is not running or the hook's
// session was read less than a minute ago; else hands it over.
std::optional<int> SyncClaudeCheck(const Args& args, Io& io);

// vanto-cli-sync's half. Failures lead with `failPrefix` ("sync-claude:", or
// "sync:" when `sync` runs it).
int SyncClaude(const Args& args, Io& io, std::string_view failPrefix);

}  // namespace cli
