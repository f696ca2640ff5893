// vanto-cli-sync's half of `sync-<agent>` for the agents whose sessions are
// files (see SyncAgent.hpp).
//
// A file holding a line that is not JSON is not the agent's: nothing of it is
// written and its offset stays, the command goes on with the other files and
// then fails naming it.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <ostream>

#include "cli/Debug.hpp"
#include "cli/agent/AgentFiles.hpp"
#include "cli/agent/ClaudeOffsets.hpp"
#include "cli/agent/Rate.hpp"
#include "cli/collector/Collector.hpp"
#include "cli/commands/SyncAgent.hpp"
#include "cli/commands/SyncInput.hpp"
#include "cli/store/DB.hpp"
#include "cli/store/EventWriter.hpp"

namespace cli {
namespace {

// Events written at a time while reading, as for Claude Code's transcripts.
constexpr size_t kSyncBatch = 5000;

std::string absolute(const std::string& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  return ec ? path : abs.lexically_normal().string();
}

}  // namespace

int SyncAgent(std::string_view agentName, const Args& args, Io& io, std::string_view failPrefix) {
  const std::string name(agentName);
  const std::string own = "sync-" + name + ":";
  const agent::AgentFiles* found_ = agent::findAgentFiles(agentName);
  SyncAgentOptions o;
  Options options = SyncAgentParser(agentName, &o);
  if (auto status = parseCommandLine(options, args, io.out, io.err)) return *status;
  if (!found_) return fail(io.err, failPrefix, "no reader for " + name);
  const agent::AgentFiles& files = *found_;
  // `sync` reads the agents whose data is on this computer.
  if (failPrefix == "sync:" && !files.present()) return 0;
  if (!collector::collectorRunning()) return 0;
  const bool hook = o.hook, all = o.all, verbose = o.verbose;
  const std::string prefix(failPrefix);

  agent::HookInput input;
  if (hook) input = readHookInput(io.in);

  std::vector<std::string> paths;
  std::string rateKey;
  int64_t startedAt = 0;
  if (input.transcriptPath.empty() || all) {
    paths = files.sessionFiles();
  } else {
    rateKey = name + ":" + input.sessionId;
    const bool force = agent::forcesRead(*files.agent, input.hookEventName);
    startedAt = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    if (!agent::ShouldSend(rateKey, "", force, startedAt)) return 0;
    paths = files.hookFiles(input);
  }

  const std::string offsetsFile = name + "-offsets.json";
  agent::Offsets offsets = agent::LoadOffsetsNamed(offsetsFile);
  std::unique_ptr<store::DB> db;
  std::string writeErr, badInput;
  int found = 0, added = 0;
  std::vector<store::Event> pending;
  auto writePending = [&] {
    if (pending.empty()) return true;
    if (!db) db = store::DB::OpenRW(io.err, &writeErr);
    if (!db) return false;
    added += store::InsertEvents(*db, pending, &writeErr);
    pending.clear();
    return writeErr.empty();
  };
  for (const auto& p : paths) {
    const std::string path = absolute(p);
    auto it = offsets.find(path);
    const int64_t from = it == offsets.end() ? 0 : it->second;
    int64_t to = from;
    std::string err;
    bool malformed = false;
    std::vector<store::Event> events;
    if (!files.read(path, from, &events, &to, &err, &malformed)) {
      if (malformed && badInput.empty()) badInput = err;
      if (!malformed && verbose) io.err << "skip: " << err << "\n";
      continue;
    }
    found += static_cast<int>(events.size());
    std::move(events.begin(), events.end(), std::back_inserter(pending));
    if (pending.size() >= kSyncBatch && !writePending()) return fail(io.err, prefix, writeErr);
    if (to != from) offsets[path] = to;
  }
  if (!writePending()) return fail(io.err, prefix, writeErr);

  std::string err;
  if (!agent::SaveOffsetsNamed(offsetsFile, offsets, &err)) return fail(io.err, prefix, err);
  if (verbose || debugRequested())
    io.err << own << " " << paths.size() << " session file(s), " << found << " event(s) found, "
           << added << " new\n";
  if (db) db->Close();
  if (!badInput.empty()) return fail(io.err, prefix, badInput);
  if (!rateKey.empty()) agent::MarkSent(rateKey, "", startedAt);
  return 0;
}

int SyncCodex(const Args& args, Io& io, std::string_view failPrefix) {
  return SyncAgent("codex", args, io, failPrefix);
}

int SyncGemini(const Args& args, Io& io, std::string_view failPrefix) {
  return SyncAgent("gemini", args, io, failPrefix);
}

int SyncCopilot(const Args& args, Io& io, std::string_view failPrefix) {
  return SyncAgent("copilot", args, io, failPrefix);
}

int SyncQwen(const Args& args, Io& io, std::string_view failPrefix) {
  return SyncAgent("qwen", args, io, failPrefix);
}

}  // namespace cli
