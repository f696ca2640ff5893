#pragma once
// GitHub Copilot CLI's sessions: $COPILOT_HOME/session-state/<session id>/
// events.jsonl (default ~/.copilot), one JSON object per line, appended to
// while the session runs and again when it is resumed.
//
// What becomes an event:
//   - a typed prompt: "user.message" without "data.source" and without a
//     top-level "agentId" (a sub-agent's delegated prompt carries both);
//   - a file written or edited: each "data.fileEdits[].path" of a successful
//     "tool.execution_complete", sub-agents' included;
// with the session's folder and branch from "session.start" / "session.resume"
// "data.context", and the session id from the folder's name.
//
// Copilot writes the file late (seconds into a session, sometimes only after
// its last hook ran), so its hooks record from their payloads (CopilotHook);
// the file records the hooks' own payloads too ("hook.start"), and an event
// takes the time its hook saw where the file holds it, so that both ways
// give the same rows.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/agent/JsonLines.hpp"
#include "cli/store/Event.hpp"

namespace cli::agent {

inline constexpr const char* kCopilotTool = "copilot";
inline constexpr const char* kCopilotApp = "GitHub Copilot CLI";
inline constexpr const char* kCopilotSource = "copilot-session";

// Every session's events.jsonl, sorted by path. A missing folder gives none.
std::vector<std::string> CopilotSessionFiles();

// Reads the lines of one session file in order, keeping what earlier lines
// told (folder, branch, the hooks' times).
class CopilotLineReader {
 public:
  explicit CopilotLineReader(std::string session);
  ~CopilotLineReader();
  // `capacity` as for JsonLineFn. False when the line is skipped as malformed.
  bool read(std::string_view line, size_t capacity, std::vector<store::Event>* out);
  bool readUnpadded(std::string_view line, std::vector<store::Event>* out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A reader for the file at `path` (its session id from the folder's name)
// about to be read from `offset`: one starting later has read the file's first
// line, which tells the session's folder and branch.
std::unique_ptr<CopilotLineReader> copilotReaderFor(const std::string& path, int64_t offset);

// Reads one session file from `offset` for its AgentFiles row (see
// readLinesCheckingEach).
bool ReadCopilotSession(const std::string& path, int64_t offset, std::vector<store::Event>* events,
                        int64_t* newOffset, int64_t* badLine, std::string* err);

}  // namespace cli::agent
