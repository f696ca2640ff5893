// `vanto-cli sync-copilot`, the backfill, carried out in vanto-cli-sync: the
// unread part of every GitHub Copilot CLI session file becomes heartbeat rows
// (the first run reads them whole; --all reads them again, which adds nothing
// twice). Hook runs are answered in vanto-cli (cli/commands/SyncCopilot.cpp).

#include <cstdlib>
#include <ostream>

#include "cli/agent/Copilot.hpp"
#include "cli/collector/Collector.hpp"
#include "cli/commands/AgentSyncOptions.hpp"
#include "cli/sync/SyncCommands.hpp"
#include "cli/sync/SyncFiles.hpp"

namespace cli {

int RunSyncCopilot(const Args& args, Io& io) {
  AgentSyncOptions o;
  Options options("sync-copilot:", "usage: vanto-cli sync-copilot [options]");
  o.declare(options, "GitHub Copilot CLI", "sessionId, timestamp, prompt or toolArgs, …");
  if (auto status = parseCommandLine(options, args, io.out, io.err)) return *status;
  if (!collector::collectorRunning()) return 0;
  // A hook payload reaching this program is recorded by vanto-cli's half.
  if (o.hook) return 0;

  FileSyncSpec spec{"sync-copilot:", "copilot-offsets",
                    [](const std::string& path, int64_t offset, std::vector<store::Event>* events,
                       int64_t* newOffset, int64_t* badLine, std::string* err) {
                      auto reader = agent::copilotReaderFor(path, offset);
                      return readLinesCheckingEach(
                          path, offset,
                          [&](std::string_view line, size_t capacity,
                              std::vector<store::Event>* out) {
                            return reader->read(line, capacity, out);
                          },
                          events, newOffset, badLine, err);
                    }};
  FileSyncResult r = syncFiles(spec, agent::CopilotSessionFiles(), o.all, o.verbose, io);
  if (!r.error.empty()) return fail(io.err, spec.prefix, r.error);
  const char* debug = std::getenv("ZARN_VANTO_DEBUG");
  if (o.verbose || (debug && *debug))
    io.err << spec.prefix << " " << r.files << " session(s), " << r.found << " event(s) found, "
           << r.added << " new\n";
  if (!r.bad.empty()) return fail(io.err, spec.prefix, r.bad);
  return 0;
}

}  // namespace cli
