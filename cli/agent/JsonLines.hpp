#pragma once
// Reading the unread part of an agent's JSON-lines file: agents append to
// their session files while they run, so a reader remembers the byte offset
// it got to and starts there next time. Only complete lines are handed on: a
// line still being written is read again, whole, by a later run.
//
// Backfills push hundreds of megabytes through here, so the file is read in
// 256 KiB blocks into one buffer kept for the process, and each line is handed
// over where it lies, with the padding simdjson needs behind it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/store/Event.hpp"

namespace cli::agent {

// Lines over this many bytes (line feed included) are skipped unparsed.
constexpr size_t kMaxJsonLine = 16u << 20;

// Called for each complete line (without its line feed). `capacity` bytes from
// line.data() are readable, at least line.size() + simdjson's padding; `end`
// is the offset just after the line's line feed. Returning false stops the read.
using JsonLineFn = std::function<bool(std::string_view line, size_t capacity, int64_t end)>;

// Reads `path` from `offset` (from 0 when the file is now shorter: it was
// replaced or truncated) and sets `*consumed` to the end of the last complete
// line read (the stopping line's end when `onLine` stopped the read). Lines
// longer than kMaxJsonLine are passed over without a call. Fails, with
// `*consumed` = `offset`, when the file cannot be opened, examined or positioned.
bool readJsonLines(const std::string& path, int64_t offset, const JsonLineFn& onLine,
                   int64_t* consumed, std::string* err);

// Events taken from a file's lines, handed over in batches of at most `batch`
// as they are found, so that a backfill never holds a whole file's events. A
// sink returning false stops the read; `*newOffset` then ends after the lines
// whose events were handed over, else after the last complete line.
using EventSink = std::function<bool(std::vector<store::Event>&)>;
using LineEventsFn =
    std::function<void(std::string_view line, size_t capacity, std::vector<store::Event>* out)>;
bool readEventLines(const std::string& path, int64_t offset, size_t batch,
                    const LineEventsFn& parse, const EventSink& sink, int64_t* newOffset,
                    std::string* err);

// Reads every line of one file from `offset` with `parseLine`, which returns
// false for a malformed line: the read then stops there with `*badLine` set
// (1-based, counted from `offset`), else 0. For the agents' AgentFiles rows.
bool readLinesCheckingEach(
    const std::string& path, int64_t offset,
    const std::function<bool(std::string_view, size_t, std::vector<store::Event>*)>& parseLine,
    std::vector<store::Event>* events, int64_t* newOffset, int64_t* badLine, std::string* err);

// What a line reader made of one line: kMalformed is not one JSON object.
enum class LineVerdict { kRead, kBlank, kMalformed };

// File names a shell glob's "*" would match: not hidden.
inline bool visibleName(std::string_view name) {
  return !name.starts_with(".");
}

}  // namespace cli::agent
