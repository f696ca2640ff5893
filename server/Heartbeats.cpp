#include "server/Heartbeats.hpp"

#include <simdjson.h>

namespace server {
namespace {

namespace dom = simdjson::dom;

bool isInteger(dom::element e) {
  return e.is_int64() || e.is_uint64();
}

// As nlohmann's get<int64_t>: an unsigned value beyond int64 wraps.
int64_t asInt64(dom::element e) {
  return e.is_int64() ? int64_t(e.get_int64()) : static_cast<int64_t>(uint64_t(e.get_uint64()));
}

// The fast twin of rejectReason and the row's columns, for a simdjson row.
void checkRow(dom::element row, Batch* out) {
  dom::object object;
  if (row.get_object().get(object) != simdjson::SUCCESS) {
    out->rejected.push_back({std::nullopt, "not an object"});
    return;
  }
  // One pass over the fields; a repeated key keeps its last value, as in nlohmann.
  std::array<std::optional<dom::element>, kHeartbeatKeys.size()> fields;
  for (auto [key, value] : object)
    for (size_t i = 0; i < kHeartbeatKeys.size(); ++i)
      if (key == kHeartbeatKeys[i]) {
        fields[i] = value;
        break;
      }
  auto at = [&](size_t i) { return *fields[i]; };
  const auto& keys = kHeartbeatKeys;
  constexpr size_t kId = 0, kTime = 1, kDuration = 2, kCounted = 3, kAgent = 4, kEntity = 5,
                   kSite = 9, kTool = 11, kProject = 12, kBranch = 14;
  static_assert(
      std::string_view(keys[kId]) == "id" && std::string_view(keys[kTime]) == "time" &&
      std::string_view(keys[kDuration]) == "duration_ms" &&
      std::string_view(keys[kCounted]) == "counted" &&
      std::string_view(keys[kEntity]) == "entity" &&
      std::string_view(keys[kAgent]) == "agent_active" &&
      std::string_view(keys[kBranch]) == "branch" && std::string_view(keys[kSite]) == "site" &&
      std::string_view(keys[kTool]) == "tool" && std::string_view(keys[kProject]) == "project");
  std::optional<int64_t> id;
  if (fields[kId] && isInteger(at(kId))) id = asInt64(at(kId));
  auto reject = [&](std::string reason) { out->rejected.push_back({id, std::move(reason)}); };
  for (size_t i = 0; i < keys.size(); ++i)
    if (!fields[i]) return reject(std::string("missing key ") + keys[i]);
  if (!id) return reject("id is not an integer");
  if (!at(kTime).is_number()) return reject("time is not a number");
  std::string_view entity;
  if (at(kEntity).get_string().get(entity) != simdjson::SUCCESS || entity.empty())
    return reject("missing entity");
  if (!isInteger(at(kDuration))) return reject("duration_ms is not an integer");
  int64_t duration = asInt64(at(kDuration));
  if (duration < 0) return reject("negative duration_ms");

  Heartbeat h;
  h.id = *id;
  h.time = at(kTime).is_double()  ? double(at(kTime).get_double())
           : at(kTime).is_int64() ? static_cast<double>(int64_t(at(kTime).get_int64()))
                                  : static_cast<double>(uint64_t(at(kTime).get_uint64()));
  h.durationMs = duration;
  h.counted = at(kCounted).is_bool() && bool(at(kCounted).get_bool());
  std::string_view text;
  if (at(kProject).get_string().get(text) == simdjson::SUCCESS) h.project = text;
  if (at(kSite).get_string().get(text) == simdjson::SUCCESS) h.site = text;
  if (at(kTool).get_string().get(text) == simdjson::SUCCESS) h.tool = text;
  if (at(kBranch).get_string().get(text) == simdjson::SUCCESS) h.branch = text;
  h.entity = entity;
  h.agentActive = at(kAgent).is_bool() && bool(at(kAgent).get_bool());
  h.body = simdjson::minify(row);
  out->rows.push_back(std::move(h));
}

BatchShape shapeOf(size_t rows, size_t maxRows) {
  if (rows == 0) return BatchShape::empty;
  if (rows > maxRows) return BatchShape::tooLarge;
  return BatchShape::ok;
}

BatchShape readWithNlohmann(std::string_view body, size_t maxRows, Batch* out) {
  nlohmann::json batch = nlohmann::json::parse(body, nullptr, false);
  if (!batch.is_array()) return BatchShape::notArray;
  BatchShape shape = shapeOf(batch.size(), maxRows);
  if (shape != BatchShape::ok) return shape;
  for (const auto& row : batch) checkRow(row, out);
  return BatchShape::ok;
}

}  // namespace

std::string rejectReason(const nlohmann::json& row) {
  if (!row.is_object()) return "not an object";
  for (const char* key : kHeartbeatKeys)
    if (!row.contains(key)) return std::string("missing key ") + key;
  if (!row["id"].is_number_integer()) return "id is not an integer";
  if (!row["time"].is_number()) return "time is not a number";
  const auto& entity = row["entity"];
  if (!entity.is_string() || entity.get_ref<const std::string&>().empty()) return "missing entity";
  const auto& duration = row["duration_ms"];
  if (!duration.is_number_integer()) return "duration_ms is not an integer";
  if (duration.get<int64_t>() < 0) return "negative duration_ms";
  return "";
}

void checkRow(const nlohmann::json& row, Batch* out) {
  std::string reason = rejectReason(row);
  if (!reason.empty()) {
    std::optional<int64_t> id;
    if (row.is_object() && row.contains("id") && row["id"].is_number_integer())
      id = row["id"].get<int64_t>();
    out->rejected.push_back({id, std::move(reason)});
    return;
  }
  auto text = [&](const char* key) {
    const auto& value = row[key];
    return value.is_string() ? value.get<std::string>() : std::string();
  };
  out->rows.push_back({row["id"].get<int64_t>(), row["time"].get<double>(),
                       row["duration_ms"].get<int64_t>(), row["counted"] == true,
                       row["agent_active"] == true, text("project"), text("site"), text("tool"),
                       text("entity"), text("branch"), row.dump()});
}

BatchShape readBatch(std::string_view body, size_t maxRows, Batch* out) {
  // One parser per handler thread keeps its buffers from request to request.
  thread_local dom::parser parser;
  dom::array rows;
  if (parser.parse(body.data(), body.size()).get_array().get(rows) != simdjson::SUCCESS)
    return readWithNlohmann(body, maxRows, out);
  BatchShape shape = shapeOf(rows.size(), maxRows);
  if (shape != BatchShape::ok) return shape;
  for (dom::element row : rows) checkRow(row, out);
  return BatchShape::ok;
}

}  // namespace server
