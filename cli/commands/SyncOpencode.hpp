#pragma once
// `vanto-cli sync-opencode`: turns the edits and prompts opencode recorded in
// its database since the last run into heartbeat rows (the first run is the
// backfill; --all reads everything again, which adds nothing twice).
//
// Two halves: vanto-cli sees from the database's time columns alone whether
// there may be anything new (SyncOpencodeCheck.cpp), as most of the app's
// runs every minute find nothing; vanto-cli-sync parses the rows with
// simdjson (SyncOpencode.cpp). Both parse the options declared here.

#include <optional>
#include <string_view>

#include "cli/Io.hpp"
#include "cli/Options.hpp"

namespace cli {

struct SyncOpencodeOptions {
  bool all = false;
  bool verbose = false;
  bool hook = false;
};

// The parser of sync-opencode's options, writing into `o`.
inline Options SyncOpencodeParser(SyncOpencodeOptions* o) {
  Options options("sync-opencode:", "usage: vanto-cli sync-opencode [options]");
  options.addBool("all", &o->all, "ignore the saved cutoff and re-read everything (idempotent)");
  options.addBool("v", &o->verbose, "print what was found");
  options.addBool("hook", &o->hook, "accepted for symmetry with sync-claude; ignored");
  return options;
}

// vanto-cli's half: ends a run while the app is not running or nothing can be
// new; else hands it over.
std::optional<int> SyncOpencodeCheck(const Args& args, Io& io);

// vanto-cli-sync's half. Failures lead with `failPrefix` ("sync-opencode:",
// or "sync:" when `sync` runs it).
int SyncOpencode(const Args& args, Io& io, std::string_view failPrefix);

}  // namespace cli
