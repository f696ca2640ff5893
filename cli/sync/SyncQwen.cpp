// `vanto-cli sync-qwen`, carried out in vanto-cli-sync once vanto-cli has
// seen that there is work (cli/commands/SyncQwen.cpp): the unread part of Qwen
// Code's session files becomes heartbeat rows. A hook names one session: its
// file and its sub-agents' files are read, at most once a minute unless the
// turn ended. Without one every file is read (the first run is the backfill).

#include <chrono>
#include <cstdlib>
#include <ostream>

#include "cli/agent/HookInput.hpp"
#include "cli/agent/Qwen.hpp"
#include "cli/agent/QwenHook.hpp"
#include "cli/agent/Rate.hpp"
#include "cli/collector/Collector.hpp"
#include "cli/commands/AgentSyncOptions.hpp"
#include "cli/sync/SyncCommands.hpp"
#include "cli/sync/SyncFiles.hpp"

namespace cli {

int RunSyncQwen(const Args& args, Io& io) {
  AgentSyncOptions o;
  const char* prefix = "sync-qwen:";
  Options options(prefix, "usage: vanto-cli sync-qwen [options]");
  o.declare(options, "Qwen Code", "session_id, transcript_path, …");
  if (auto status = parseCommandLine(options, args, io.out, io.err)) return *status;
  if (!collector::collectorRunning()) return 0;

  agent::HookInput input;
  if (o.hook) {
    std::string text = agent::readHookText(io.in);
    if (!text.empty()) agent::parseHookInput(text, &input);
  }
  std::vector<std::string> paths;
  std::string rateKey;
  int64_t startedAt = 0;
  if (input.transcriptPath.empty() || o.all) {
    paths = agent::QwenTranscripts();
  } else {
    rateKey = "qwen:" + input.sessionId;
    startedAt = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    if (!agent::ShouldSend(rateKey, "", agent::qwenTurnEnded(input.hookEventName), startedAt))
      return 0;
    paths = agent::QwenSessionFiles(input.transcriptPath);
  }

  FileSyncSpec spec{prefix, "qwen-offsets",
                    [](const std::string& path, int64_t offset, std::vector<store::Event>* events,
                       int64_t* newOffset, int64_t* badLine, std::string* err) {
                      agent::QwenLineReader reader;
                      return readLinesCheckingEach(
                          path, offset,
                          [&](std::string_view line, size_t capacity,
                              std::vector<store::Event>* out) {
                            return reader.read(line, capacity, out);
                          },
                          events, newOffset, badLine, err);
                    }};
  FileSyncResult r = syncFiles(spec, paths, o.all && rateKey.empty(), o.verbose, io);
  // Qwen waits for its hooks and may take a failed one for a refusal of the
  // step: in a hook, a failure is reported with status 1, never 2.
  const int failed = o.hook ? 1 : 2;
  if (!r.error.empty()) return fail(io.err, prefix, r.error), failed;
  const char* debug = std::getenv("ZARN_VANTO_DEBUG");
  if (o.verbose || (debug && *debug))
    io.err << prefix << " " << r.files << " transcript(s), " << r.found << " event(s) found, "
           << r.added << " new\n";
  if (!rateKey.empty()) agent::MarkSent(rateKey, "", startedAt);
  if (!r.bad.empty()) return fail(io.err, prefix, r.bad), failed;
  return 0;
}

}  // namespace cli
