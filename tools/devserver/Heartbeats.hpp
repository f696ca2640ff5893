#pragma once
// What the account server accepts as one uploaded heartbeat: an object with
// all fifteen keys of the wire form, a usable id, a non-empty entity and a
// duration that is not negative.

#include <nlohmann/json.hpp>

#include <array>
#include <string>

namespace devserver {

inline constexpr std::array<const char*, 15> kHeartbeatKeys = {
    "id",    "time", "duration_ms", "counted", "agent_active", "entity", "type",  "app_id",
    "title", "site", "site_url",    "tool",    "project",      "repo",   "branch"};

// Why the row is refused, or "" when it is fine.
std::string rejectReason(const nlohmann::json& row);

}  // namespace devserver
