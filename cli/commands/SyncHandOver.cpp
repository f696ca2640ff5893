// `vanto-cli sync-claude` and `vanto-cli sync`: carried out by vanto-cli-sync,
// which reads transcripts with simdjson (see HandOver.hpp and cli/sync/).

#include "cli/commands/HandOver.hpp"

namespace cli {

int SyncClaude(const Args& args, Io& io) {
  Args all = {"sync-claude"};
  all.insert(all.end(), args.begin(), args.end());
  return handOver("vanto-cli-sync", all, io, "sync-claude:");
}

int Sync(const Args& args, Io& io) {
  Args all = {"sync"};
  all.insert(all.end(), args.begin(), args.end());
  return handOver("vanto-cli-sync", all, io, "sync-claude:");
}

}  // namespace cli
