// What vanto-cli settles of `sync-copilot` (see SyncAgent.hpp). As the target of GitHub Copilot
// CLI's hooks
// (--hook) it records the event the payload stands for right here: Copilot
// waits for its hooks, and writes its session file too late for a hook to
// read it (cli/agent/Copilot.hpp). A typed prompt is always recorded; a file
// at most once a minute per session unless another file comes between. The
// backfill over the session files runs in vanto-cli-sync.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <sstream>

#include "cli/agent/CopilotHook.hpp"
#include "cli/agent/HookInput.hpp"
#include "cli/agent/Rate.hpp"
#include "cli/collector/Collector.hpp"
#include "cli/commands/SyncAgent.hpp"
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

// The payload: the real standard input read bounded, a test's stream as it is.
std::string readPayload(std::istream& in) {
  std::string text;
  if (&in == &std::cin) {
    if (!agent::readInputBounded(STDIN_FILENO, agent::kHookInputLimit, agent::kHookInputWait,
                                 &text))
      text.clear();
    return text;
  }
  text.assign(std::istreambuf_iterator<char>(in), {});
  if (text.size() > agent::kHookInputLimit) text.clear();
  return text;
}

}  // namespace

std::optional<int> SyncCopilotCheck(const Args& args, Io& io) {
  SyncAgentOptions o;
  Options options = SyncAgentParser("copilot", &o);
  std::ostringstream quiet;
  // Help and usage errors are vanto-cli-sync's to print, as for the other agents.
  if (parseCommandLine(options, args, quiet, quiet) || !o.hook) return std::nullopt;
  const bool verbose = o.verbose;
  if (!collector::collectorRunning()) return 0;

  agent::CopilotHookEvent event;
  std::string text = readPayload(io.in);
  if (text.empty() || !agent::parseCopilotHook(text, &event) || !event.recorded) return 0;
  const std::string key = std::string("copilot:") + event.event.Session;
  const int64_t now = unixNow();
  if (!agent::ShouldSend(key, event.event.Entity, event.prompt, now)) return 0;

  std::string err;
  auto db = store::DB::OpenRW(io.err, &err);
  if (!db) return hookFailed(io.err, err);
  int added = store::InsertEvents(*db, {event.event}, &err);
  if (!err.empty()) return hookFailed(io.err, err);
  db->Close();
  agent::MarkSent(key, event.event.Entity, now);
  const char* debug = std::getenv("ZARN_VANTO_DEBUG");
  if (verbose || (debug && *debug)) io.err << kPrefix << " 1 event(s) found, " << added << " new\n";
  return 0;
}

}  // namespace cli
