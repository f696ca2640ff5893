#pragma once
// What the account server accepts as one uploaded heartbeat: an object with
// all fifteen keys of the wire form, a usable id, a non-empty entity and a
// duration that is not negative.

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
// is the server's hot path; a body simdjson refuses but nlohmann reads (a
// byte-order mark, an integer beyond 64 bits) takes the slower path, so both
// accept the same bodies.
BatchShape readBatch(std::string_view body, size_t maxRows, Batch* out);

}  // namespace server
