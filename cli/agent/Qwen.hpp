#pragma once
// Qwen Code's sessions: ~/.qwen/projects/<folder>/chats/<session>.jsonl, and
// each sub-agent's own file under <folder>/subagents/<session>/. Lines are
// shaped like Claude Code's ("type", "timestamp", "sessionId", "cwd",
// "gitBranch"), with the message as Gemini-style "parts".
//
// What becomes an event:
//   - a typed prompt: a "user" line with "provenance" "real_user" (Qwen's own
//     lines, task notifications among them, say "system"; a sub-agent's say
//     nothing), its text without the "<system-reminder>" part Qwen puts before
//     a resumed session's first prompt;
//   - a file written or edited: a "tool_result" of write_file or edit that
//     succeeded, the path from its "toolCallResult" or, in sub-agent files
//     (which have none), from the tool call it answers.
// The folder name cannot be turned back into the folder (spaces become "-"),
// so each line's "cwd" is the event's folder.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/agent/JsonLines.hpp"
#include "cli/store/Event.hpp"

namespace cli::agent {

inline constexpr const char* kQwenTool = "qwen";
inline constexpr const char* kQwenApp = "Qwen Code";
inline constexpr const char* kQwenSource = "qwen-transcript";

// ~/.qwen/projects.
std::string QwenProjectsDir();

// Every session and sub-agent file, sorted by path. A missing folder gives none.
std::vector<std::string> QwenTranscripts();

// The session file itself and its sub-agents' files, for a hook that names
// the session's file.
std::vector<std::string> QwenSessionFiles(const std::string& transcript);

// Reads the lines of one file in order, keeping the tool calls of earlier lines.
class QwenLineReader {
 public:
  // A sub-agent's file names its edits only in the tool calls; a session's
  // own tool results name them, and its tool calls are passed over.
  explicit QwenLineReader(bool subagentFile = false);
  ~QwenLineReader();
  // `capacity` as for JsonLineFn. False when the line is skipped as malformed.
  bool read(std::string_view line, size_t capacity, std::vector<store::Event>* out);
  bool readUnpadded(std::string_view line, std::vector<store::Event>* out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Reads one session or sub-agent file from `offset` for its AgentFiles row
// (see readLinesCheckingEach).
bool ReadQwenTranscript(const std::string& path, int64_t offset, std::vector<store::Event>* events,
                        int64_t* newOffset, int64_t* badLine, std::string* err);

}  // namespace cli::agent
