// `vanto-cli sync-claude` as vanto-cli-sync carries it out (see SyncClaude.hpp).

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <istream>
#include <iterator>
#include <ostream>

#include "cli/Debug.hpp"
#include "cli/agent/ClaudeOffsets.hpp"
#include "cli/agent/ClaudeTranscript.hpp"
#include "cli/agent/HookInput.hpp"
#include "cli/agent/Rate.hpp"
#include "cli/collector/Collector.hpp"
#include "cli/commands/SyncClaude.hpp"
#include "cli/store/DB.hpp"
#include "cli/store/EventWriter.hpp"

namespace cli {
namespace {

// Events handed to the writer at a time while reading: a backfill of
// hundreds of megabytes never holds more than this many in memory.
constexpr size_t kSyncBatch = 5000;

int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The hook's payload. Claude Code writes it to our standard input; a process
// that keeps the pipe open must not hold the agent up, so the real standard
// input is read beside the command and given up on after 2 seconds. Tests
// running the command in-process pass a stream, read as it is.
agent::HookInput readHookInput(std::istream& in) {
  std::string text;
  bool ok;
  if (&in == &std::cin) {
    ok =
        agent::readInputBounded(STDIN_FILENO, agent::kHookInputLimit, agent::kHookInputWait, &text);
  } else {
    text.resize(agent::kHookInputLimit);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    ok = !in.bad();
  }
  agent::HookInput input;
  if (ok && !text.empty()) agent::parseHookInput(text, &input);
  return input;
}

std::string absolute(const std::string& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  return ec ? path : abs.lexically_normal().string();
}

}  // namespace

int SyncClaude(const Args& args, Io& io, std::string_view failPrefix) {
  SyncClaudeOptions o;
  Options options = SyncClaudeParser(&o);
  if (auto status = parseCommandLine(options, args, io.out, io.err)) return *status;
  if (!collector::collectorRunning()) return 0;

  agent::HookInput input;
  if (o.hook) input = readHookInput(io.in);

  std::vector<std::string> paths;
  std::string rateKey;
  int64_t startedAt = 0;
  if (input.transcriptPath.empty() || o.all) {
    std::string err;
    if (!agent::ClaudeTranscripts(&paths, &err)) return fail(io.err, failPrefix, err);
  } else {
    rateKey = "claude:" + input.sessionId;
    const bool force = input.hookEventName == "SessionEnd";
    startedAt = unixNow();
    if (!agent::ShouldSend(rateKey, "", force, startedAt)) return 0;
    // The session's sub-agents write transcripts of their own beside it.
    paths.push_back(input.transcriptPath);
    for (auto& sub : agent::ClaudeSubagentTranscripts(absolute(input.transcriptPath)))
      paths.push_back(std::move(sub));
  }

  agent::Offsets offsets = agent::LoadOffsets();
  std::unique_ptr<store::DB> db;
  std::string writeErr;
  int found = 0, added = 0;
  // Events wait here across transcripts, so that a backfill of many small
  // sessions writes full transactions rather than one per file. Offsets are
  // saved only once everything is written.
  std::vector<store::Event> pending;
  auto writePending = [&] {
    if (pending.empty()) return true;
    if (!db) db = store::DB::OpenRW(io.err, &writeErr);
    if (!db) return false;
    added += store::InsertEvents(*db, pending, &writeErr);
    pending.clear();
    return writeErr.empty();
  };
  auto collect = [&](std::vector<store::Event>& events) {
    found += static_cast<int>(events.size());
    std::move(events.begin(), events.end(), std::back_inserter(pending));
    return pending.size() < kSyncBatch || writePending();
  };
  for (const auto& p : paths) {
    const std::string path = absolute(p);
    auto it = offsets.find(path);
    const int64_t from = it == offsets.end() ? 0 : it->second;
    int64_t to = from;
    std::string err;
    bool ok = agent::readClaudeTranscript(path, from, kSyncBatch, collect, &to, &err);
    if (!writeErr.empty()) return fail(io.err, failPrefix, writeErr);
    if (!ok) {
      if (o.verbose) io.err << "skip: " << err << "\n";
      continue;
    }
    if (to != from) offsets[path] = to;
  }
  if (!writePending()) return fail(io.err, failPrefix, writeErr);

  std::string err;
  if (!agent::SaveOffsets(offsets, &err)) return fail(io.err, failPrefix, err);
  if (o.verbose || debugRequested())
    io.err << "sync-claude: " << paths.size() << " transcript(s), " << found << " event(s) found, "
           << added << " new\n";
  if (db) db->Close();
  if (!rateKey.empty()) agent::MarkSent(rateKey, "", startedAt);
  return 0;
}

}  // namespace cli
