#include "server/Heartbeats.hpp"

#include <simdjson.h>

#include <cstdint>
#include <cstdlib>

#include "server/UploadText.hpp"

namespace server {
namespace {

namespace dom = simdjson::dom;

bool isInteger(dom::element e) {
  return e.is_int64() || e.is_uint64();
}

constexpr size_t kFirstText = 5;  // entity; every key from here on holds a text

// Why the text of `key` is refused, or "".
std::string textReason(const char* key, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::string(key) + " holds a NUL character";
  if (text.size() > kMaxTextBytes)
    return std::string(key) + " longer than " + std::to_string(kMaxTextBytes) + " bytes";
  return "";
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
  // An id beyond int64 names no row the client has: the refusal names none.
  std::optional<int64_t> id;
  if (fields[kId] && at(kId).is_int64()) id = int64_t(at(kId).get_int64());
  auto reject = [&](std::string reason) { out->rejected.push_back({id, std::move(reason)}); };
  for (size_t i = 0; i < keys.size(); ++i)
    if (!fields[i]) return reject(std::string("missing key ") + keys[i]);
  if (!isInteger(at(kId))) return reject("id is not an integer");
  if (!id || *id < kFirstId) return reject("id out of range");
  if (!at(kTime).is_number()) return reject("time is not a number");
  const double time = at(kTime).is_double() ? double(at(kTime).get_double())
                      : at(kTime).is_int64()
                          ? static_cast<double>(int64_t(at(kTime).get_int64()))
                          : static_cast<double>(uint64_t(at(kTime).get_uint64()));
  if (!(time >= 0 && time <= kLatestTime)) return reject("time out of range");
  std::string_view entity;
  if (at(kEntity).get_string().get(entity) != simdjson::SUCCESS || entity.empty())
    return reject("missing entity");
  if (!isInteger(at(kDuration))) return reject("duration_ms is not an integer");
  if (at(kDuration).is_int64() && int64_t(at(kDuration).get_int64()) < 0)
    return reject("negative duration_ms");
  if (!at(kDuration).is_int64() || int64_t(at(kDuration).get_int64()) > kMaxDurationMs)
    return reject("duration_ms longer than a week");
  std::string body = simdjson::minify(row);
  std::string_view text;
  // The written row holds a NUL only escaped, and no longer text than itself:
  // one look at it is cheaper than opening every text of every row.
  if (body.find("\\u0000") != std::string::npos || body.size() > kMaxTextBytes)
    for (size_t i = kFirstText; i < keys.size(); ++i)
      if (at(i).get_string().get(text) == simdjson::SUCCESS)
        if (std::string reason = textReason(keys[i], text); !reason.empty()) return reject(reason);

  Heartbeat h;
  h.id = *id;
  h.time = time;
  h.durationMs = int64_t(at(kDuration).get_int64());
  h.counted = at(kCounted).is_bool() && bool(at(kCounted).get_bool());
  if (at(kProject).get_string().get(text) == simdjson::SUCCESS) h.project = text;
  if (at(kSite).get_string().get(text) == simdjson::SUCCESS) h.site = text;
  if (at(kTool).get_string().get(text) == simdjson::SUCCESS) h.tool = text;
  if (at(kBranch).get_string().get(text) == simdjson::SUCCESS) h.branch = text;
  h.entity = entity;
  h.agentActive = at(kAgent).is_bool() && bool(at(kAgent).get_bool());
  h.body = std::move(body);
  out->rows.push_back(std::move(h));
}

BatchShape shapeOf(size_t rows, size_t maxRows) {
  if (rows == 0) return BatchShape::empty;
  if (rows > maxRows) return BatchShape::tooLarge;
  return BatchShape::ok;
}

// The row's id as the client knows it: none when the row has no integer id,
// or one beyond int64.
std::optional<int64_t> idOf(const nlohmann::json& row) {
  if (!row.is_object()) return std::nullopt;
  auto it = row.find("id");
  if (it == row.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
  return it->get<int64_t>();
}

// The slower reading, one row at a time; see readBatch.
BatchShape readRowByRow(std::string_view body, size_t maxRows, Batch* out) {
  auto elements = arrayElements(body);
  if (!elements) return BatchShape::notArray;
  BatchShape shape = shapeOf(elements->size(), maxRows);
  if (shape != BatchShape::ok) return shape;
  Batch batch;
  for (std::string_view element : *elements) {
    SafeElement safe = safeElement(element);
    nlohmann::json row = nlohmann::json::parse(safe.text, nullptr, false);
    if (row.is_discarded()) return BatchShape::notArray;
    if (safe.problem.empty())
      checkRow(row, &batch);
    else
      batch.rejected.push_back({idOf(row), std::move(safe.problem)});
  }
  *out = std::move(batch);
  return BatchShape::ok;
}

}  // namespace

std::string rejectReason(const nlohmann::json& row) {
  if (!row.is_object()) return "not an object";
  for (const char* key : kHeartbeatKeys)
    if (!row.contains(key)) return std::string("missing key ") + key;
  if (!row["id"].is_number_integer()) return "id is not an integer";
  std::optional<int64_t> id = idOf(row);
  if (!id || *id < kFirstId) return "id out of range";
  if (!row["time"].is_number()) return "time is not a number";
  const double time = row["time"].get<double>();
  if (!(time >= 0 && time <= kLatestTime)) return "time out of range";
  const auto& entity = row["entity"];
  if (!entity.is_string() || entity.get_ref<const std::string&>().empty()) return "missing entity";
  const auto& duration = row["duration_ms"];
  if (!duration.is_number_integer()) return "duration_ms is not an integer";
  const bool huge = duration.is_number_unsigned() && duration.get<uint64_t>() > uint64_t(INT64_MAX);
  if (!huge && duration.get<int64_t>() < 0) return "negative duration_ms";
  if (huge || duration.get<int64_t>() > kMaxDurationMs) return "duration_ms longer than a week";
  for (size_t i = kFirstText; i < kHeartbeatKeys.size(); ++i) {
    const auto& text = row[kHeartbeatKeys[i]];
    if (!text.is_string()) continue;
    if (std::string reason = textReason(kHeartbeatKeys[i], text.get_ref<const std::string&>());
        !reason.empty())
      return reason;
  }
  return "";
}

void checkRow(const nlohmann::json& row, Batch* out) {
  std::string reason = rejectReason(row);
  if (!reason.empty()) {
    out->rejected.push_back({idOf(row), std::move(reason)});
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
  // One parser per handler thread keeps its buffers from request to request;
  // it refuses what nests deeper than a row may, which the slower reading
  // then refuses row by row.
  thread_local dom::parser parser = [] {
    dom::parser p;
    if (p.allocate(simdjson::SIMDJSON_PADDING, kMaxNesting) != simdjson::SUCCESS) std::abort();
    return p;
  }();
  dom::array rows;
  if (parser.parse(body.data(), body.size()).get_array().get(rows) != simdjson::SUCCESS)
    return readRowByRow(body, maxRows, out);
  BatchShape shape = shapeOf(rows.size(), maxRows);
  if (shape != BatchShape::ok) return shape;
  for (dom::element row : rows) checkRow(row, out);
  return BatchShape::ok;
}

}  // namespace server
