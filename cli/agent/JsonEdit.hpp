#pragma once
// Editing an agent's JSON settings file in place, as text: our hook groups
// are added to and removed from "hooks" without reformatting the rest, so the
// user's own settings and hooks stay byte for byte as they were, and an
// install followed by an uninstall gives the file back unchanged. A file that
// does not parse (comments allowed, as Gemini CLI allows them) is never
// edited.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace cli::agent {

struct HookEdit {
  // The hook events, in the order they are added.
  std::vector<std::string> events;
  // Our group for an event.
  std::function<nlohmann::json(const std::string& event)> group;
  // Whether a group is ours (any version), and whether it is the current one.
  std::function<bool(const nlohmann::json& group)> isOurs;
  std::function<bool(const nlohmann::json& group)> isCurrent;
};

// Adds our current group to each event that lacks it, after removing our
// older groups there; `*changed` counts the events changed. `text` is the
// file ("" when missing). On success `*out` is the new text (equal to `text`
// when nothing changed).
bool installHookGroups(const std::string& text, const HookEdit& edit, std::string* out,
                       int* changed, std::string* err);

// Removes our groups from every event; an event or a "hooks" left empty by
// that goes too (so an empty one the user had before install goes with it).
// `*removed` counts the groups.
bool uninstallHookGroups(const std::string& text, const HookEdit& edit, std::string* out,
                         int* removed, std::string* err);

// The groups under "hooks"."<event>" that are ours, with their index there;
// empty when the file does not parse.
struct OurGroup {
  std::string event;
  size_t index;
  bool current;
};
std::vector<OurGroup> findHookGroups(const std::string& text, const HookEdit& edit);

}  // namespace cli::agent
