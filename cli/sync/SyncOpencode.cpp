// `vanto-cli sync-opencode`, carried out in vanto-cli-sync once vanto-cli has
// seen that there may be something to read (cli/commands/SyncOpencode.cpp):
// turns the edits and prompts opencode recorded in its database since the last
// run into heartbeat rows (the first run is the backfill; --all reads
// everything again, which adds nothing twice).

#include <ostream>

#include "cli/Debug.hpp"
#include "cli/Options.hpp"
#include "cli/agent/OpencodeDB.hpp"
#include "cli/collector/Collector.hpp"
#include "cli/commands/Registry.hpp"
#include "cli/store/DB.hpp"
#include "cli/store/EventWriter.hpp"
#include "cli/sync/SyncCommands.hpp"

namespace cli {

int RunSyncOpencode(const Args& args, Io& io) {
  bool all = false, verbose = false, hook = false;
  Options options("sync-opencode:", "usage: vanto-cli sync-opencode [options]");
  options.addBool("all", &all, "ignore the saved cutoff and re-read everything (idempotent)");
  options.addBool("v", &verbose, "print what was found");
  options.addBool("hook", &hook, "accepted for symmetry with sync-claude; ignored");
  if (auto status = parseCommandLine(options, args, io.out, io.err)) return *status;
  if (!collector::collectorRunning()) return 0;

  agent::OpencodeFound found;
  agent::OpencodeCutoffs cutoff;
  std::string err;
  if (!agent::SyncOpencode(all, &found, &cutoff, &err)) return fail(io.err, "sync-opencode:", err);

  int added = 0;
  std::unique_ptr<store::DB> db;
  if (found.size() > 0) {
    db = store::DB::OpenRW(io.err, &err);
    if (!db) return fail(io.err, "sync-opencode:", err);
    added = store::InsertEvents(
        *db, found.size(), [&](size_t i, store::Event* e) { found.fill(i, e); }, &err);
    if (!err.empty()) return fail(io.err, "sync-opencode:", err);
  }
  // Only after the rows are in: a failed write reads the same rows next time.
  if ((cutoff.v1Ms > 0 || cutoff.v2Ms > 0) && !agent::saveOpencodeState(cutoff, &err))
    return fail(io.err, "sync-opencode:", err);
  if (verbose || debugRequested())
    io.err << "sync-opencode: " << found.size() << " event(s) found, " << added << " new\n";
  if (db) db->Close();
  return 0;
}

}  // namespace cli
