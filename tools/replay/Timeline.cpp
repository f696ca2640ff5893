#include "tools/replay/Timeline.hpp"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "common/Text.hpp"

namespace replay {
namespace {

using nlohmann::json;

struct EventName {
  const char* name;
  Event event;
};
constexpr EventName kEvents[] = {
    {"activate", Event::activate},
    {"sleep", Event::sleep},
    {"wake", Event::wake},
    {"lock", Event::lock},
    {"unlock", Event::unlock},
    {"session-inactive", Event::sessionInactive},
    {"session-active", Event::sessionActive},
    {"stop", Event::stop},
};

bool isTime(const json& v) {
  return v.is_number() && std::isfinite(v.get<double>()) && v.get<double>() >= 0;
}

// Reads an optional text field (null allowed).
bool textField(const json& v, const char* key, Field<std::string>* out, std::string* err) {
  if (v.is_null()) {
    *out = std::optional<std::string>();
    return true;
  }
  if (!v.is_string()) {
    *err = std::string("\"") + key + "\" must be text or null";
    return false;
  }
  *out = std::optional<std::string>(v.get<std::string>());
  return true;
}

bool pidValue(const json& v, int32_t* out) {
  if (!v.is_number_integer()) return false;
  auto n = v.get<int64_t>();
  if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
    return false;
  *out = static_cast<int32_t>(n);
  return true;
}

bool parseProcesses(const json& v, std::vector<app::ScriptedProcess>* out, std::string* err) {
  if (!v.is_array()) {
    *err = "\"processes\" must be a list";
    return false;
  }
  for (const json& p : v) {
    app::ScriptedProcess proc;
    if (!p.is_object() || !p.contains("pid") || !pidValue(p["pid"], &proc.pid)) {
      *err = "each process needs an integer \"pid\"";
      return false;
    }
    for (const auto& [key, value] : p.items()) {
      if (key == "pid") continue;
      if ((key != "exe" && key != "cwd") || !(value.is_string() || value.is_null())) {
        *err = "a process has \"pid\", \"exe\" and \"cwd\" (text or null) only";
        return false;
      }
      if (value.is_string()) (key == "exe" ? proc.exe : proc.cwd) = value.get<std::string>();
    }
    out->push_back(std::move(proc));
  }
  return true;
}

bool parseState(const json& doc, StateChange* s, std::string* err) {
  for (const auto& [key, v] : doc.items()) {
    if (key == "t") continue;
    if (key == "app") {
      if (!textField(v, "app", &s->app, err)) return false;
    } else if (key == "id") {
      if (!textField(v, "id", &s->id, err)) return false;
    } else if (key == "bundle") {
      if (!textField(v, "bundle", &s->bundle, err)) return false;
    } else if (key == "title") {
      if (!textField(v, "title", &s->title, err)) return false;
    } else if (key == "pid") {
      int32_t pid = 0;
      if (v.is_null()) {
        s->pid = std::optional<int32_t>();
      } else if (pidValue(v, &pid)) {
        s->pid = std::optional<int32_t>(pid);
      } else {
        *err = "\"pid\" must be a 32-bit integer or null";
        return false;
      }
    } else if (key == "idle") {
      if (!v.is_number()) {
        *err = "\"idle\" must be a number";
        return false;
      }
      s->idle = v.get<double>();
    } else if (key == "processes") {
      std::vector<app::ScriptedProcess> procs;
      if (!parseProcesses(v, &procs, err)) return false;
      s->processes = std::move(procs);
    } else if (key == "trusted") {
      if (!v.is_boolean()) {
        *err = "\"trusted\" must be true or false";
        return false;
      }
      s->trusted = v.get<bool>();
    } else {
      *err = "unknown key \"" + key + "\"";
      return false;
    }
  }
  return true;
}

bool parseLine(const json& doc, TimelineLine* line, std::string* err) {
  if (!doc.is_object()) {
    *err = "a line must be a JSON object";
    return false;
  }
  if (!doc.contains("t") || !isTime(doc["t"])) {
    *err = "\"t\" must be a number of seconds, 0 or more";
    return false;
  }
  line->t = doc["t"].get<double>();
  if (!doc.contains("event")) {
    line->kind = LineKind::state;
    return parseState(doc, &line->state, err);
  }
  const json& name = doc["event"];
  if (name == "stall") {
    line->kind = LineKind::stall;
    if (doc.size() != 3 || !doc.contains("until") || !isTime(doc["until"]) ||
        doc["until"].get<double>() < line->t) {
      *err = "a stall line has \"t\", \"event\" and \"until\" (not before t) only";
      return false;
    }
    line->until = doc["until"].get<double>();
    return true;
  }
  line->kind = LineKind::event;
  if (doc.size() != 2) {
    *err = "an event line has \"t\" and \"event\" only";
    return false;
  }
  for (const EventName& e : kEvents) {
    if (name == e.name) {
      line->event = e.event;
      return true;
    }
  }
  *err = "unknown event " + name.dump();
  return false;
}

}  // namespace

bool parseTimeline(std::string_view text, std::vector<TimelineLine>* out, std::string* err) {
  out->clear();
  double last = 0;
  int number = 0;
  for (const std::string& raw : common::split(text, '\n')) {
    ++number;
    if (common::trimSpace(raw).empty()) continue;
    json doc = json::parse(raw, nullptr, /*allow_exceptions=*/false);
    TimelineLine line;
    line.lineNumber = number;
    std::string why;
    if (doc.is_discarded()) {
      why = "not valid JSON";
    } else if (parseLine(doc, &line, &why) && line.t < last) {
      why = "\"t\" goes back in time";
    }
    if (!why.empty()) {
      *err = std::to_string(number) + ": " + why;
      return false;
    }
    last = line.kind == LineKind::stall ? line.until : line.t;
    out->push_back(std::move(line));
  }
  return true;
}

}  // namespace replay
