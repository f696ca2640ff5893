#pragma once
// Codex CLI's rollouts: one JSON-lines file per thread under
// $CODEX_HOME/sessions/YYYY/MM/DD/ (default ~/.codex), appended to while the
// thread runs and again when it is resumed. A thread's first line
// (session_meta) says whose it is: a sub-agent's rollout names its parent's
// session, and the prompt it was handed was delegated, not typed.
//
// Typed prompts are told apart by the provenance and kind Codex records for
// each part of a user message, not by "role": the environment context and
// sub-agent notifications are user messages too. Edited files are the
// absolute paths of completed file changes (the patch text's are relative,
// and a failed patch leaves no completed change).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "cli/agent/AgentPaths.hpp"
#include "cli/agent/JsonLines.hpp"
#include "cli/store/Event.hpp"

namespace cli::agent {

// Every rollout-*.jsonl under <CODEX_HOME>/sessions, newest first.
std::vector<std::string> CodexRollouts();

// What a rollout's session_meta says, carried from line to line.
struct CodexThread {
  std::string session;  // the session the thread belongs to (a sub-agent's parent's)
  std::string cwd;      // the folder it works in (each turn may name its own)
  std::string branch;   // the branch Codex found at the thread's start
  bool subagent = false;
};

class CodexLineReader {
 public:
  // Appends the line's events to `out` and updates `thread` from its
  // session_meta or turn_context. kMalformed: not one JSON object.
  LineVerdict read(std::string_view line, size_t capacity, CodexThread* thread,
                   std::vector<store::Event>* out);
  LineVerdict readUnpadded(std::string_view line, CodexThread* thread,
                           std::vector<store::Event>* out);

 private:
  simdjson::ondemand::parser parser_{kMaxJsonLine};
  std::string scratch_;
};

// Reads one rollout from `offset` (only complete lines; from 0 when the file
// is now shorter), its session_meta first when the offset is past it. At a
// complete line that is not JSON the read stops with `*badLine` set (1-based,
// counted from `offset`) and no events.
bool ReadCodexRollout(const std::string& path, int64_t offset, std::vector<store::Event>* events,
                      int64_t* newOffset, int64_t* badLine, std::string* err);

}  // namespace cli::agent
