#pragma once
// Our command hooks in an agent's own JSON file (Codex CLI's hooks.json,
// Gemini CLI's settings.json, ...): one description per agent, and install,
// uninstall and status for all of them. The file is edited in place as text
// (JsonEdit.hpp), so the user's settings and hooks stay byte for byte; a file
// that does not parse is never written.

#include <string>
#include <vector>

#include "cli/agent/JsonEdit.hpp"

namespace cli::agent {

struct HooksFile {
  std::string agent;      // "codex": our hooks run `vanto-cli sync-codex --hook`
  std::string path;       // the file
  std::string shownPath;  // the file as messages name it ("~/.codex/hooks.json")
  std::string command;    // our hook command for this CLI
  HookEdit edit;
};

// Adds our groups; `*changed` counts the events changed. Nothing is written
// when nothing changed.
bool InstallHooksFile(const HooksFile& file, int* changed, std::string* err);
// Removes our groups; `*removed` counts them. A missing file is not an error.
bool UninstallHooksFile(const HooksFile& file, int* removed, std::string* err);
// Our groups in the file as it is (none when it is missing or does not parse).
std::vector<OurGroup> HooksFileGroups(const HooksFile& file);

// A group of the shape Claude Code, Codex and Gemini CLI share:
// {"matcher": M, "hooks": [{"type": "command", "command": C, ...extra}]}.
// Current when one of its commands is exactly `command`; ours when current or
// when one names "vanto" and "sync-<agent>" (an older install's).
HookEdit commandHookEdit(const std::string& agent, const std::string& command,
                         const std::vector<std::string>& events,
                         std::function<nlohmann::json(const std::string& event)> group);

}  // namespace cli::agent
