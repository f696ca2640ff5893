#pragma once
// What Claude Code hands a hook on standard input (Codex and Gemini CLI hand
// over the same members). The hook must never hold
// the agent up: the input is read beside the command, bounded in size, and
// given up on after a short wait.

#include <chrono>
#include <iosfwd>
#include <string>
#include <string_view>

namespace cli::agent {

struct HookInput {
  std::string sessionId;       // "session_id"
  std::string transcriptPath;  // "transcript_path"
  std::string cwd;             // "cwd"
  std::string hookEventName;   // "hook_event_name"
  // Codex names a finished sub-agent's own rollout here ("SubagentStop").
  std::string agentTranscriptPath;  // "agent_transcript_path"
};

constexpr size_t kHookInputLimit = 1u << 20;
constexpr std::chrono::milliseconds kHookInputWait{2000};

// Reads at most `limit` bytes from `fd` (until end of input), waiting for it
// at most `timeout` in all. True when the read finished in time without error.
bool readInputBounded(int fd, size_t limit, std::chrono::milliseconds timeout, std::string* out);

// The hook's payload as text. An agent writes it to our standard input; a
// process that keeps the pipe open must not hold the agent up, so the real
// standard input is read bounded (kHookInputLimit, kHookInputWait). Tests
// running a command in-process pass a stream, read as it is. Empty when
// nothing usable came in time.
std::string readHookText(std::istream& in);

// Parses the hook's JSON. False (and `out` left empty) when it is not a JSON
// object or one of the members is present with another type than text.
bool parseHookInput(std::string_view text, HookInput* out);

}  // namespace cli::agent
