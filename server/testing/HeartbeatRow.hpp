#pragma once
// One heartbeat as the programs upload it, with every field present: the row
// the server's tests start from and change.

#include <cstdint>
#include <nlohmann/json.hpp>

namespace vanto::testing {

inline nlohmann::json heartbeatRow(int64_t id, double time = 1700000000.0) {
  return {{"id", id},
          {"time", time},
          {"duration_ms", 2000},
          {"counted", true},
          {"agent_active", false},
          {"entity", "Terminal"},
          {"type", "app"},
          {"app_id", ""},
          {"title", ""},
          {"site", ""},
          {"site_url", ""},
          {"tool", ""},
          {"project", "vanto"},
          {"repo", ""},
          {"branch", ""}};
}

}  // namespace vanto::testing
