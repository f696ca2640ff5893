#pragma once
// Reading the unread part of an agent's JSON-lines file (a Claude Code
// transcript, a Codex rollout, a Gemini chat): from a byte offset remembered
// between runs, complete lines only, handing events over in batches. Every
// agent reader puts its own line parser on top.

#include <simdjson.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/store/Event.hpp"

namespace cli::agent {

// Lines over this many bytes (line feed included) are skipped unparsed.
constexpr size_t kMaxTranscriptLine = 16u << 20;

// One complete line without its line feed. `capacity` bytes from line.data()
// are readable (at least line.size() + simdjson::SIMDJSON_PADDING), so that
// simdjson parses the line where it lies. The parser appends the line's events
// to `out`; returning false stops the read after this line.
using LineParser =
    std::function<bool(std::string_view line, size_t capacity, std::vector<store::Event>* out)>;

// Receives found events in batches; returning false stops the read, and the
// offset then ends after the lines whose events were handed over.
using EventSink = std::function<bool(std::vector<store::Event>&)>;

// Reads `path` from `offset` (from 0 when the file is now shorter: it was
// replaced or truncated). Only complete lines are consumed: `*newOffset` ends
// at the last line feed read, so a line still being written is read again next
// time. Every complete line moves the offset, whatever the parser made of it.
// Fails (offset unchanged) when the file cannot be opened, examined or positioned.
bool readJsonLines(const std::string& path, int64_t offset, size_t batch, const LineParser& parse,
                   const EventSink& sink, int64_t* newOffset, std::string* err);

// What a line reader made of one line: kMalformed is not one JSON object.
enum class LineVerdict { kRead, kBlank, kMalformed };

// Reads one file from `offset` with `read` judging each line, for the agents'
// AgentFiles rows: all of the file's events in `*events`, or, when a complete
// line is kMalformed, none of them, `*malformed` set, `*newOffset` = `offset`
// and `err` naming the line by its byte offset (false either way).
using LineJudge = std::function<LineVerdict(std::string_view line, size_t capacity,
                                            std::vector<store::Event>* out)>;
bool readLinesJudged(const std::string& path, int64_t offset, const LineJudge& read,
                     std::vector<store::Event>* events, int64_t* newOffset, std::string* err,
                     bool* malformed);

// File names a shell glob's "*" would match: not hidden.
bool visibleName(std::string_view name);

}  // namespace cli::agent
