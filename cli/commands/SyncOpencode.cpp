// `vanto-cli sync-opencode` as vanto-cli-sync carries it out, once vanto-cli
// has seen that there may be something to read (see SyncOpencode.hpp).

#include "cli/commands/SyncOpencode.hpp"

#include <ostream>

#include "cli/Debug.hpp"
#include "cli/agent/OpencodeDB.hpp"
#include "cli/collector/Collector.hpp"
#include "cli/store/DB.hpp"
#include "cli/store/EventWriter.hpp"

namespace cli {

int SyncOpencode(const Args& args, Io& io, std::string_view failPrefix) {
  SyncOpencodeOptions o;
  Options options = SyncOpencodeParser(&o);
  if (auto status = parseCommandLine(options, args, io.out, io.err)) return *status;
  if (!collector::collectorRunning()) return 0;

  agent::OpencodeFound found;
  agent::OpencodeCutoffs cutoff;
  std::string err;
  if (!agent::SyncOpencode(o.all, &found, &cutoff, &err)) return fail(io.err, failPrefix, err);

  int added = 0;
  std::unique_ptr<store::DB> db;
  if (found.size() > 0) {
    db = store::DB::OpenRW(io.err, &err);
    if (!db) return fail(io.err, failPrefix, err);
    added = store::InsertEvents(
        *db, found.size(), [&](size_t i, store::Event* e) { found.fill(i, e); }, &err);
    if (!err.empty()) return fail(io.err, failPrefix, err);
  }
  // Only after the rows are in: a failed write reads the same rows next time.
  if ((cutoff.v1Ms > 0 || cutoff.v2Ms > 0) && !agent::saveOpencodeState(cutoff, &err))
    return fail(io.err, failPrefix, err);
  if (o.verbose || debugRequested())
    io.err << "sync-opencode: " << found.size() << " event(s) found, " << added << " new\n";
  if (db) db->Close();
  return 0;
}

}  // namespace cli
