#pragma once
// Claude Code's session transcripts: where they are, and reading the part of
// one that was not read before. A transcript is JSON lines, appended to while
// the session runs; byte offsets remembered between runs make every run
// incremental.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/agent/ClaudePaths.hpp"
#include "cli/agent/JsonLines.hpp"
#include "cli/store/Event.hpp"

namespace cli::agent {

// Every transcript: <project>/<session>.jsonl, and the sub-agents' transcripts
// under <project>/<session>/subagents/ (agent-*.jsonl, also inside
// workflows/*/). Newest first; two files of which one cannot be examined are
// ordered by path. A missing folder gives an empty list.
bool ClaudeTranscripts(std::vector<std::string>* paths, std::string* err);

// The sub-agent transcripts that belong to one session transcript.
std::vector<std::string> ClaudeSubagentTranscripts(const std::string& transcript);

// Reads `path` from `offset` (from 0 when the file is now shorter: it was
// replaced or truncated). Only complete lines are consumed: `*newOffset` ends
// at the last line feed read, so a line still being written is read again next
// time. Every complete line moves the offset, whatever becomes of it.
// Fails (offset unchanged) when the file cannot be opened or examined.
bool ParseClaudeTranscript(const std::string& path, int64_t offset,
                           std::vector<store::Event>* events, int64_t* newOffset, std::string* err);

// The same, handing events over in batches of at most `batch` as they are
// found, so that a backfill never holds a whole transcript's events. A sink
// returning false stops the read; the offset then ends after the lines whose
// events were handed over.
bool readClaudeTranscript(const std::string& path, int64_t offset, size_t batch,
                          const EventSink& sink, int64_t* newOffset, std::string* err);

}  // namespace cli::agent
