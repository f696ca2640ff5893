#pragma once
// Turns one line of a Claude Code transcript into the events it stands for: a
// file the agent wrote (or read) and prompts the user typed. Lines Claude Code
// writes on its own (skill expansions, compact summaries, slash-command echoes,
// task notifications) are not prompts.
//
// Backfills push hundreds of megabytes through here, so a line is read with
// simdjson's On-Demand API in one pass over its members; large tool outputs
// are skipped, never copied.

#include <simdjson.h>

#include <string>
#include <string_view>
#include <vector>

#include "cli/agent/JsonLines.hpp"
#include "cli/agent/Rfc3339.hpp"
#include "cli/store/Event.hpp"

namespace cli::agent {

// Lines over this many bytes (line feed included) are skipped unparsed.
constexpr size_t kMaxTranscriptLine = kMaxJsonLine;

// What the file around a line tells about it.
struct ClaudeLineContext {
  std::string fallbackSession;  // file name without ".jsonl", for lines without "sessionId"
  // A sub-agent's transcript (under a session's subagents/ folder): its tool
  // results mostly lack "toolUseResult", so the assistant's tool calls name the
  // edited files instead.
  bool subagent = false;
};

class ClaudeLineReader {
 public:
  // Appends the line's events to `out`. `line` holds one line without its line
  // feed; `capacity` bytes from line.data() must be readable, at least
  // line.size() + simdjson::SIMDJSON_PADDING. Returns false when the line is
  // skipped (blank, not a JSON object of a transcript line's shape, or a bad
  // "timestamp"); nothing is appended then.
  bool read(std::string_view line, size_t capacity, const ClaudeLineContext& ctx,
            std::vector<store::Event>* out);

  // The same for a line in ordinary memory (copied into a padded buffer).
  bool readUnpadded(std::string_view line, const ClaudeLineContext& ctx,
                    std::vector<store::Event>* out);

 private:
  simdjson::ondemand::parser parser_{kMaxTranscriptLine};
  std::string scratch_;
};

}  // namespace cli::agent
