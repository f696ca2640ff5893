// `vanto-cli sync-copilot`. As the target of GitHub Copilot CLI's hooks
// (--hook) it records the event the payload stands for right here: Copilot
// waits for its hooks, and writes its session file too late for a hook to
// read it (cli/agent/Copilot.hpp). A typed prompt is always recorded; a file
// at most once a minute per session unless another file comes between. The
// backfill over the session files runs in vanto-cli-sync.

#include <chrono>
#include <cstdlib>
#include <ostream>

#include "cli/agent/CopilotHook.hpp"
#include "cli/agent/HookInput.hpp"
#include "cli/agent/Rate.hpp"
#include "cli/collector/Collector.hpp"
#include "cli/commands/AgentSyncOptions.hpp"
#include "cli/commands/HandOver.hpp"
#include "cli/store/DB.hpp"
#include "cli/store/EventWriter.hpp"

namespace cli {
namespace {

constexpr const char* kPrefix = "sync-copilot:";

int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A hook must not block the agent: Copilot takes a failed hook for a refusal
// of the step, so a failure here is reported with status 1, never 2.
int hookFailed(std::ostream& err, const std::string& message) {
  fail(err, kPrefix, message);
  return 1;
}

}  // namespace

int SyncCopilot(const Args& args, Io& io) {
  AgentSyncOptions o;
  Options options(kPrefix, "usage: vanto-cli sync-copilot [options]");
  o.declare(options, "GitHub Copilot CLI", "sessionId, timestamp, prompt or toolArgs, …");
  if (auto status = parseCommandLine(options, args, io.out, io.err)) return *status;
  if (!o.hook) return handOver("vanto-cli-sync", withCommand("sync-copilot", args), io, kPrefix);
  if (!collector::collectorRunning()) return 0;

  agent::CopilotHookEvent hook;
  std::string text = agent::readHookText(io.in);
  if (text.empty() || !agent::parseCopilotHook(text, &hook) || !hook.recorded) return 0;
  const std::string key = std::string("copilot:") + hook.event.Session;
  const int64_t now = unixNow();
  if (!agent::ShouldSend(key, hook.event.Entity, hook.prompt, now)) return 0;

  std::string err;
  auto db = store::DB::OpenRW(io.err, &err);
  if (!db) return hookFailed(io.err, err);
  int added = store::InsertEvents(*db, {hook.event}, &err);
  if (!err.empty()) return hookFailed(io.err, err);
  db->Close();
  agent::MarkSent(key, hook.event.Entity, now);
  const char* debug = std::getenv("ZARN_VANTO_DEBUG");
  if (o.verbose || (debug && *debug))
    io.err << kPrefix << " 1 event(s) found, " << added << " new\n";
  return 0;
}

}  // namespace cli
