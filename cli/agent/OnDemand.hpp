#pragma once
// Small helpers over simdjson's On-Demand API shared by the agents' line
// readers: one pass over an object's members in document order, and string
// members read leniently (a value of another type reads as empty) or strictly.

#include <simdjson.h>

#include <string_view>

namespace cli::agent::ondemand {
namespace od = simdjson::ondemand;

// Calls on(key, value) for each member of `obj` in document order. False when
// the line is malformed there or `on` returns false.
template <class OnMember>
bool forEachMember(od::object obj, OnMember&& on) {
  for (auto f : obj) {
    od::raw_json_string key;
    od::value val;
    if (f.key().get(key) || f.value().get(val) || !on(key, val)) return false;
  }
  return true;
}

// The same for a value that may be anything: only an object's members are visited.
template <class OnMember>
bool forEachMemberIfObject(od::value v, OnMember&& on) {
  od::json_type t;
  if (v.type().get(t)) return false;
  if (t != od::json_type::object) return true;
  od::object obj;
  if (v.get_object().get(obj)) return false;
  return forEachMember(obj, on);
}

// A string member: false when the value has another type; null reads as empty.
inline bool stringOrNull(od::value v, std::string_view* out) {
  od::json_type t;
  if (v.type().get(t)) return false;
  if (t == od::json_type::null) {
    *out = {};
    return true;
  }
  if (t != od::json_type::string) return false;
  return !v.get_string().get(*out);
}

// A string member that may carry any type; anything but a string reads as empty.
inline std::string_view lenientString(od::value v) {
  std::string_view s;
  if (!stringOrNull(v, &s)) return {};
  return s;
}

inline bool lenientTrue(od::value v) {
  bool b = false;
  od::json_type t;
  if (v.type().get(t) || t != od::json_type::boolean) return false;
  return !v.get_bool().get(b) && b;
}

// True when the value is present and not null.
inline bool notNull(od::value v) {
  od::json_type t;
  return !v.type().get(t) && t != od::json_type::null;
}

}  // namespace cli::agent::ondemand
