#pragma once
// What a Qwen Code hook tells the CLI. Its payloads are Claude Code's
// (session_id, transcript_path, cwd, hook_event_name; HookInput reads them),
// so a hook reads the session's file, as Claude Code's hook does. Qwen runs
// UserPromptSubmit before every model call, and all but the first with an
// empty prompt; the prompts themselves come from the file.

#include <string>

namespace cli::agent {

// The events after which the session's file holds the whole turn: a hook
// then reads it even within the minute.
inline bool qwenTurnEnded(const std::string& hookEventName) {
  return hookEventName == "Stop" || hookEventName == "SubagentStop" ||
         hookEventName == "SessionEnd";
}

}  // namespace cli::agent
