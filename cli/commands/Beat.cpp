// `vanto-cli beat`: records one adapter event (the shell prompt hook, the
// opencode plugin, any agent) while the app runs, at most once a minute per
// session and folder.

#include <chrono>
#include <cmath>
#include <ostream>
#include <string_view>

#include "cli/Debug.hpp"
#include "cli/Options.hpp"
#include "cli/agent/Rate.hpp"
#include "cli/collector/Collector.hpp"
#include "cli/commands/Registry.hpp"
#include "cli/store/DB.hpp"
#include "cli/store/EventWriter.hpp"
#include "common/Text.hpp"

namespace cli {
namespace {

// The shell hook passes $TERM_PROGRAM; show the names people know.
std::string terminalDisplayName(const std::string& app) {
  const std::string lower = common::asciiLower(app);
  if (lower.empty() || lower == "terminal" || lower == "apple_terminal") return "Terminal";
  if (lower == "iterm" || lower == "iterm2" || lower == "iterm.app") return "iTerm2";
  if (lower == "warp" || lower == "warpterminal") return "Warp";
  if (lower == "ghostty") return "Ghostty";
  if (lower == "vscode") return "Code";
  return app;
}

std::string appName(const std::string& tool, const std::string& app) {
  if (!app.empty()) return terminalDisplayName(app);
  if (tool == "claude") return "Claude Code";
  if (tool == "opencode") return "opencode";
  return tool;
}

int64_t unixSeconds(std::chrono::system_clock::time_point t) {
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

int Beat(const Args& args, Io& io) {
  std::string tool, folder, session, source = "cli", app;
  bool force = false;
  int64_t time = 0;
  std::vector<std::string> entities;
  Options options("beat:", "usage: vanto-cli beat --tool T [options]");
  options.addText("tool", &tool, "agent name: claude, opencode, aider, codex…", "T");
  options.addText("project-folder", &folder, "working directory the agent runs in", "D");
  options.addText("session", &session,
                  "agent session id (rate-limit key; defaults to the project folder)", "S");
  options.addText("source", &source, "which adapter produced this");
  options.addText("app", &app, "display name of the app (the shell hook passes $TERM_PROGRAM)");
  options.addBool("force", &force, "send even inside the 60s rate limit (session end / idle)");
  options.addInt64("time", &time, "unix seconds of the event (default now)");
  options.addMulti("entity", &entities, "edited file path (repeatable); none means a prompt", "F");
  if (auto status = parseCommandLine(options, args, io.out, io.err)) return *status;
  if (tool.empty()) return fail(io.err, "beat:", "--tool is required");

  // Agent time counts only while the app runs.
  if (!collector::collectorRunning()) return 0;

  const auto now = std::chrono::system_clock::now();
  const double ts = time > 0 ? static_cast<double>(time)
                             : std::chrono::duration<double>(now.time_since_epoch()).count();
  // The folder is the rate entity: a new folder under the same key records at once.
  const std::string key = tool + ":" + (session.empty() ? folder : session);
  if (!agent::ShouldSend(key, folder, force, unixSeconds(now))) return 0;

  // The row's identity is (source, session, second, entity). Without a session
  // of its own, a beat stores its rate key, so that beats from other folders or
  // other tools in the same second keep rows of their own, while the same beat
  // sent twice still lands on one.
  const std::string storedSession = session.empty() ? key : session;
  if (entities.empty()) entities.emplace_back();  // an empty entity is a prompt
  std::vector<store::Event> events;
  for (const std::string& entity : entities)
    events.push_back({ts, tool, appName(tool, app), entity, folder, "", source, storedSession});

  std::string err;
  auto db = store::DB::OpenRW(io.err, &err);
  if (!db) return fail(io.err, "beat:", err);
  int recorded = store::InsertEvents(*db, events, &err);
  if (!err.empty()) return fail(io.err, "beat:", err);
  // Only after the rows are in: a failed write leaves the next event free to retry.
  agent::MarkSent(key, folder, unixSeconds(std::chrono::system_clock::now()));
  if (debugRequested())
    io.err << "beat: " << recorded << " heartbeat(s) recorded for " << tool << "\n";
  db->Close();
  return 0;
}

}  // namespace cli
