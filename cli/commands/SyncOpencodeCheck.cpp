// What vanto-cli settles of `sync-opencode` before handing it over to
// vanto-cli-sync (see SyncOpencode.hpp): a run that can find nothing new costs
// one start of this static program.

#include <ostream>
#include <sstream>

#include "cli/Debug.hpp"
#include "cli/agent/Opencode.hpp"
#include "cli/collector/Collector.hpp"
#include "cli/commands/SyncOpencode.hpp"
#include "common/Files.hpp"

namespace cli {

std::optional<int> SyncOpencodeCheck(const Args& args, Io& io) {
  SyncOpencodeOptions o;
  Options options = SyncOpencodeParser(&o);
  std::ostringstream quiet;
  // Help and usage errors are vanto-cli-sync's to print.
  if (parseCommandLine(options, args, quiet, quiet)) return std::nullopt;
  if (!collector::collectorRunning()) return 0;
  std::string path = agent::OpencodeDBPath();
  if (o.all ||
      (common::pathExists(path) && agent::opencodeMayHaveNew(path, agent::loadOpencodeState())))
    return std::nullopt;
  if (o.verbose || debugRequested()) io.err << "sync-opencode: 0 event(s) found, 0 new\n";
  return 0;
}

}  // namespace cli
