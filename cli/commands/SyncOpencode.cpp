// `vanto-cli sync-opencode`: carried out by vanto-cli-sync, which parses
// opencode's rows with simdjson (see HandOver.hpp and cli/sync/).
//
// The app and the `sync` command run it every minute, and most runs find
// nothing new: that is seen here from the database's time columns alone, so
// such a run costs one start of this static program.

#include <sstream>

#include "cli/Debug.hpp"
#include "cli/Options.hpp"
#include "cli/agent/Opencode.hpp"
#include "cli/collector/Collector.hpp"
#include "cli/commands/HandOver.hpp"
#include "cli/commands/Registry.hpp"
#include "common/Files.hpp"

namespace cli {

int SyncOpencode(const Args& args, Io& io) {
  bool all = false, verbose = false, hook = false;
  Options options("sync-opencode:", "usage: vanto-cli sync-opencode [options]");
  options.addBool("all", &all, "");
  options.addBool("v", &verbose, "");
  options.addBool("hook", &hook, "");
  Args handed = {"sync-opencode"};
  handed.insert(handed.end(), args.begin(), args.end());
  std::ostringstream quiet;
  // Help and usage errors are vanto-cli-sync's to print.
  if (parseCommandLine(options, args, quiet, quiet))
    return handOver("vanto-cli-sync", handed, io, "sync-opencode:");
  if (!collector::collectorRunning()) return 0;
  std::string path = agent::OpencodeDBPath();
  if (all ||
      (common::pathExists(path) && agent::opencodeMayHaveNew(path, agent::loadOpencodeState())))
    return handOver("vanto-cli-sync", handed, io, "sync-opencode:");
  if (verbose || debugRequested()) io.err << "sync-opencode: 0 event(s) found, 0 new\n";
  return 0;
}

}  // namespace cli
