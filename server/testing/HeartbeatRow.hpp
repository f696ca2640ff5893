#pragma once
// Heartbeats as the programs upload them, with every field present: the row
// the server's tests start from and change, a window's interval as the app
// records it, and an agent's own event as vanto-cli does.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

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

// `seconds` in `app` on `project`; every one of the fifteen keys, as sent.
inline nlohmann::json windowRow(int64_t id, double time, int64_t seconds, const std::string& app,
                                const std::string& project, const std::string& branch = "main") {
  return {{"id", id},
          {"time", time},
          {"duration_ms", seconds * 1000},
          {"counted", true},
          {"agent_active", false},
          {"entity", app},
          {"type", "app"},
          {"app_id", "org.example." + app},
          {"title", "window of " + app},
          {"site", ""},
          {"site_url", ""},
          {"tool", ""},
          {"project", project},
          {"repo", ""},
          {"branch", branch}};
}

// One event of an agent: a prompt without a file, or the edited file.
inline nlohmann::json agentEventRow(int64_t id, double time, const std::string& tool,
                                    const std::string& project, const std::string& file) {
  nlohmann::json r = windowRow(id, time, 0, tool == "claude" ? "Claude Code" : tool, project, "");
  r["app_id"] = "";
  r["title"] = file;
  r["tool"] = tool;
  r["agent_active"] = true;
  if (!file.empty()) r["repo"] = "/home/ada/src/" + project;
  return r;
}

}  // namespace vanto::testing
