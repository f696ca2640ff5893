#pragma once
// A replay timeline: JSON lines, each with "t" (monotonic seconds since the
// start). A state line sets what the desktop reports from t on; an event line
// delivers a desktop event (or "stop", the app quitting); a stall line keeps
// every timer from firing between t and "until".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/scripted/ScriptedPlatform.hpp"

namespace replay {

// A field of a state line: left out (no change), null, or a value.
template <class T>
using Field = std::optional<std::optional<T>>;

struct StateChange {
  Field<std::string> app;     // display name
  Field<std::string> id;      // bundle identifier
  Field<std::string> bundle;  // bundle location, the name's fallback
  Field<int32_t> pid;
  Field<std::string> title;  // null: the title cannot be read
  std::optional<double> idle;
  std::optional<std::vector<app::ScriptedProcess>> processes;
  std::optional<bool> trusted;
};

enum class LineKind { state, event, stall };

enum class Event { activate, sleep, wake, lock, unlock, sessionInactive, sessionActive, stop };

struct TimelineLine {
  int lineNumber = 0;  // 1-based, in the file
  double t = 0;
  LineKind kind = LineKind::state;
  StateChange state;  // kind state
  Event event{};      // kind event
  double until = 0;   // kind stall
};

// Parses the whole text. False, with "LINE: reason" in `err`, on the first
// line that is not valid: malformed JSON, an unknown key or event, a value of
// the wrong type, or a time earlier than the line before.
bool parseTimeline(std::string_view text, std::vector<TimelineLine>* out, std::string* err);

}  // namespace replay
