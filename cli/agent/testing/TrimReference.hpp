#pragma once
// What trimJsonObject should keep of a value, computed from a full parse: the
// reference both its tests and its fuzz target compare against.

#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "cli/agent/JsonTrim.hpp"

namespace cli::agent::testing {

inline nlohmann::json trimReference(const nlohmann::json& v, std::span<const KeptMember> keep) {
  if (v.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& e : v) out.push_back(trimReference(e, keep));
    return out;
  }
  if (!v.is_object()) return v;
  nlohmann::json out = nlohmann::json::object();
  for (const KeptMember& k : keep) {
    auto it = v.find(std::string(k.key));
    if (it != v.end())
      out[std::string(k.key)] = k.inside.empty() ? *it : trimReference(*it, k.inside);
  }
  return out;
}

}  // namespace cli::agent::testing
