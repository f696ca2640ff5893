#pragma once
// What the account server accepts as one uploaded heartbeat: an object with
// all fifteen keys of the wire form, a usable id, a non-empty entity, and
// numbers and texts within what a row the programs make can hold.

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

inline constexpr std::array<const char*, 15> kHeartbeatKeys = {
    "id",    "time", "duration_ms", "counted", "agent_active", "entity", "type",  "app_id",
    "title", "site", "site_url",    "tool",    "project",      "repo",   "branch"};

// The programs number their rows with SQLite's AUTOINCREMENT, from 1 up to
// 2^63-1; an id beyond int64 would wrap and pass for another row.
inline constexpr int64_t kFirstId = 1;
// An interval grows while the front window stays the same and the machine
// stays awake; a week of that is already a machine left alone, and beyond it
// a row would only put days of time on the charts.
inline constexpr int64_t kMaxDurationMs = 7 * 86400 * int64_t{1000};
// Times are Unix seconds; the last one a date can be written for with four
// digits is 9999-12-31 23:59:59 UTC.
inline constexpr double kLatestTime = 253402300799;

// A text is a window title, a path, a name or a site's address; 64 KiB is
// far beyond any of them, and keeps one row from filling a page with itself.
inline constexpr size_t kMaxTextBytes = 65536;

// Why the row is refused, or "" when it is fine.
std::string rejectReason(const nlohmann::json& row);

// One accepted row: the columns the store indexes and counts, and the row
// itself as JSON text.
struct Heartbeat {
  int64_t id = 0;
  double time = 0;
  int64_t durationMs = 0;
  bool counted = false;
  bool agentActive = false;
  std::string project;  // "" unless the row names one as a string
  std::string site;     // the same for the site, the tool, the entity and the branch
  std::string tool;
  std::string entity;
  std::string branch;
  std::string body;
};

struct Rejection {
  std::optional<int64_t> id;  // none when the row carried no usable id
  std::string reason;
};

// The rows of one upload, each either accepted or refused, in their order.
struct Batch {
  std::vector<Heartbeat> rows;
  std::vector<Rejection> rejected;
};

// Sorts one parsed row into `out`.
void checkRow(const nlohmann::json& row, Batch* out);

enum class BatchShape { ok, notArray, empty, tooLarge };

// Reads an upload body: a JSON array of at most `maxRows` rows. Only with
// `ok` is `out` filled. Rows are read with simdjson, as an upload of 500 rows
// is the server's hot path; a body simdjson refuses takes the slower path,
// row by row: a row nested deeper than kMaxNesting or holding bytes that are
// not UTF-8 is refused alone, and what nlohmann reads where simdjson does not
// (a byte-order mark, an integer beyond 64 bits) is read as nlohmann reads
// it, so both accept the same bodies. Only a body that is no JSON array at
// all is refused whole.
BatchShape readBatch(std::string_view body, size_t maxRows, Batch* out);

}  // namespace server
