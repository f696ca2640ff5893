#include "tools/devserver/Heartbeats.hpp"

namespace devserver {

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

}  // namespace devserver
