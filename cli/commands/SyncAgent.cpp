// vanto-cli-sync's half of `vanto-cli sync-codex`, `sync-gemini`,
// `sync-copilot`, `sync-qwen` (see SyncAgents.hpp): the agents read from one
// table (cli/agent/AgentFiles.hpp). What was written
// to the agent's session files since the last run becomes heartbeat rows. As
// the target of the agent's hooks (--hook) it reads the files of the one
// session the payload names, at most once a minute per session and always at
// its end; without a payload it reads every session file (the first run is
// the backfill). A file with a line that is not JSON is bad input (see
// SyncFiles.hpp).

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <thread>

#include "cli/Debug.hpp"
#include "cli/agent/AgentFiles.hpp"
#include "cli/agent/HookInput.hpp"
#include "cli/agent/Rate.hpp"
#include "cli/collector/Collector.hpp"
#include "cli/commands/AgentSyncOptions.hpp"
#include "cli/commands/SyncAgents.hpp"
#include "cli/commands/SyncFiles.hpp"

namespace cli {
namespace {

// Waits until none of `paths` changed size for kSettle, at most kSettleLimit
// in all; this run is detached from the agent, which goes on meanwhile.
void waitUntilSettled(const std::vector<std::string>& paths) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kSettle = std::chrono::milliseconds(150);
  constexpr auto kSettleLimit = std::chrono::seconds(2);
  auto sizes = [&] {
    std::vector<int64_t> out;
    for (const auto& p : paths) {
      std::error_code ec;
      auto n = std::filesystem::file_size(p, ec);
      out.push_back(ec ? -1 : static_cast<int64_t>(n));
    }
    return out;
  };
  const auto deadline = Clock::now() + kSettleLimit;
  std::vector<int64_t> last = sizes();
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(kSettle);
    std::vector<int64_t> now = sizes();
    if (now == last) return;
    last = std::move(now);
  }
}

// One agent's sync. Failures lead with `failPrefix`; `sync` passes over an
// agent that left no data here.
int syncAgent(std::string_view agentName, const Args& args, Io& io, std::string_view failPrefix) {
  const agent::AgentFiles* found = agent::findAgentFiles(agentName);
  if (!found) return fail(io.err, failPrefix, "no reader for " + std::string(agentName));
  const agent::AgentFiles& files = *found;
  const std::string name(files.agent->name);
  const std::string prefix(failPrefix);
  if (prefix == "sync:" && !files.present()) return 0;
  AgentSyncOptions o;
  Options options("sync-" + name + ":", "usage: vanto-cli sync-" + name + " [options]");
  o.declare(options, files.label, "session_id, transcript_path, …");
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
    paths = files.sessionFiles();
  } else {
    rateKey = name + ":" + input.sessionId;
    startedAt = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    const bool ended = agent::forcesRead(*files.agent, input.hookEventName);
    if (!agent::ShouldSend(rateKey, "", ended, startedAt)) return 0;
    paths = files.hookFiles(input);
    // At a turn's or a session's end the agent may still be writing what the
    // turn did (Qwen Code writes a tool's result after its hook, and its
    // files behind its hooks' backs): read once the files stop growing.
    if (ended) waitUntilSettled(paths);
  }

  const std::string offsetsState = name + "-offsets";
  FileSyncReader reader{prefix.c_str(), offsetsState.c_str(), files.read};
  FileSyncResult r = syncFiles(reader, paths, o.all && rateKey.empty(), o.verbose, io);
  if (!r.error.empty()) return fail(io.err, prefix, r.error);
  if (o.verbose || debugRequested())
    io.err << "sync-" << name << ": " << r.files << " transcript(s), " << r.found
           << " event(s) found, " << r.added << " new\n";
  if (!rateKey.empty()) agent::MarkSent(rateKey, "", startedAt);
  if (!r.bad.empty()) return fail(io.err, prefix, r.bad);
  return 0;
}

}  // namespace

int SyncCodex(const Args& args, Io& io, std::string_view failPrefix) {
  return syncAgent("codex", args, io, failPrefix);
}

int SyncGemini(const Args& args, Io& io, std::string_view failPrefix) {
  return syncAgent("gemini", args, io, failPrefix);
}

int SyncCopilot(const Args& args, Io& io, std::string_view failPrefix) {
  return syncAgent("copilot", args, io, failPrefix);
}

int SyncQwen(const Args& args, Io& io, std::string_view failPrefix) {
  return syncAgent("qwen", args, io, failPrefix);
}

}  // namespace cli
