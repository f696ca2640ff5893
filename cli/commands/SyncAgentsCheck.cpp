// What vanto-cli settles of sync-codex, sync-gemini, sync-copilot and
// sync-qwen before handing one over to vanto-cli-sync (see SyncAgents.hpp).
//
// These agents wait for each hook to end before they go on, and run one on
// every event, so a hook run returns at once: the checks that end most runs
// (the app is not running, the session was read less than a minute ago) are
// made here, in this static program, and a run with work to do is started
// detached, with the payload already read as its standard input. GitHub
// Copilot CLI's hook records the event its payload stands for right here.

#include <unistd.h>

#include <chrono>
#include <iostream>
#include <iterator>
#include <sstream>

#include "cli/Debug.hpp"
#include "cli/agent/CopilotHook.hpp"
#include "cli/agent/HookAgents.hpp"
#include "cli/agent/HookInput.hpp"
#include "cli/agent/Rate.hpp"
#include "cli/collector/Collector.hpp"
#include "cli/commands/AgentSyncOptions.hpp"
#include "cli/commands/HandOver.hpp"
#include "cli/commands/SyncAgents.hpp"
#include "cli/store/DB.hpp"
#include "cli/store/EventWriter.hpp"

namespace cli {
namespace {

int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The options as vanto-cli-sync parses them; nullopt when that program is to
// print the help or the usage error.
std::optional<AgentSyncOptions> parsed(const std::string& name, const Args& args) {
  AgentSyncOptions o;
  Options options("sync-" + name + ":", "");
  o.declare(options, name, "");
  std::ostringstream quiet;
  if (parseCommandLine(options, args, quiet, quiet)) return std::nullopt;
  return o;
}

// The real standard input read bounded; a test's stream as it is.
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

std::optional<int> checkFileAgent(const std::string& name, const Args& args, Io& io) {
  const agent::HookAgent* hookAgent = agent::findHookAgent(name);
  std::optional<AgentSyncOptions> o = parsed(name, args);
  if (!o || !hookAgent) return std::nullopt;
  if (!collector::collectorRunning()) return 0;
  // In-process callers (tests) give a stream of their own: handed over as it is.
  if (!o->hook || &io.in != &std::cin) return std::nullopt;

  std::string text = readPayload(io.in);
  agent::HookInput input;
  if (!text.empty() && agent::parseHookInput(text, &input) && !input.transcriptPath.empty() &&
      !o->all) {
    if (!agent::ShouldSend(name + ":" + input.sessionId, "",
                           agent::forcesRead(*hookAgent, input.hookEventName), unixNow()))
      return 0;
  }
  // Whatever happens to the reading, the agent goes on: a hook's failure
  // would stop it (Codex blocks on a hook's exit status 2).
  Args handed = {"sync-" + name};
  handed.insert(handed.end(), args.begin(), args.end());
  startDetached("vanto-cli-sync", handed, text);
  return 0;
}

// A hook must not block the agent: Copilot takes a failed hook for a refusal
// of the step, so a failure here is reported with status 1, never 2.
int copilotHookFailed(std::ostream& err, const std::string& message) {
  fail(err, "sync-copilot:", message);
  return 1;
}

}  // namespace

std::optional<int> SyncCodexCheck(const Args& args, Io& io) {
  return checkFileAgent("codex", args, io);
}

std::optional<int> SyncGeminiCheck(const Args& args, Io& io) {
  return checkFileAgent("gemini", args, io);
}

std::optional<int> SyncQwenCheck(const Args& args, Io& io) {
  return checkFileAgent("qwen", args, io);
}

// Copilot writes its session file too late for a hook to read it
// (cli/agent/Copilot.hpp): the hook records the payload's event itself, a
// typed prompt always, a file at most once a minute per session unless
// another file came between. The backfill over the files is vanto-cli-sync's.
std::optional<int> SyncCopilotCheck(const Args& args, Io& io) {
  std::optional<AgentSyncOptions> o = parsed("copilot", args);
  if (!o || !o->hook) return std::nullopt;
  if (!collector::collectorRunning()) return 0;

  agent::CopilotHookEvent hook;
  std::string text = readPayload(io.in);
  if (text.empty() || !agent::parseCopilotHook(text, &hook) || !hook.recorded) return 0;
  const std::string key = "copilot:" + hook.event.Session;
  const int64_t now = unixNow();
  if (!agent::ShouldSend(key, hook.event.Entity, hook.prompt, now)) return 0;

  std::string err;
  auto db = store::DB::OpenRW(io.err, &err);
  if (!db) return copilotHookFailed(io.err, err);
  int added = store::InsertEvents(*db, {hook.event}, &err);
  if (!err.empty()) return copilotHookFailed(io.err, err);
  db->Close();
  agent::MarkSent(key, hook.event.Entity, now);
  if (o->verbose || debugRequested())
    io.err << "sync-copilot: 1 event(s) found, " << added << " new\n";
  return 0;
}

}  // namespace cli
