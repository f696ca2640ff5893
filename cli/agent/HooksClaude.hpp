#pragma once
// Command hooks in Claude Code's settings.json that run `sync-claude --hook`
// on the events that matter for tracking. Other tools' hooks are kept as they
// are; a file that is not valid JSON is never written.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace cli::agent {

// The hook events used, in this order.
inline constexpr const char* kClaudeHookEvents[] = {"UserPromptSubmit", "PreToolUse", "PostToolUse",
                                                    "SubagentStop",     "PreCompact", "SessionEnd"};

// <Claude Code's folder>/settings.json.
std::string claudeSettingsPath();

// `cli` as one shell word (Claude Code runs the command through a shell) and
// " sync-claude --hook".
std::string claudeHookCommand(const std::string& cli);

// True when any hook object of the group has a "command" containing `text`.
bool groupHasCommand(const nlohmann::json& group, std::string_view text);
// A group is ours when one of its commands names both "vanto" and "sync-claude".
bool isOurClaudeHook(const nlohmann::json& group);

// The editing steps on the file's text, without touching any file. `text` is
// the file's content ("" for a missing file). On success `*out` is the text to
// write, or "" when nothing is to be written.
bool installClaudeHooksText(const std::string& text, const std::string& cli, std::string* out,
                            int* changed, std::string* err);
bool uninstallClaudeHooksText(const std::string& text, std::string* out, int* removed,
                              std::string* err);

// Settings JSON as Claude Code's own tools write it: two-space indentation,
// keys sorted, "<", ">" and "&" as \u003c, \u003e, \u0026, a final line break.
std::string formatSettings(const nlohmann::json& settings);

// Adds our group to each event that lacks our current command, replacing our
// older groups; `*changed` is the number of events changed. Nothing is written
// when nothing changed.
bool InstallClaudeHooks(const std::string& cli, int* changed, std::string* err);
// Drops our groups from every event (an event left without groups goes).
bool UninstallClaudeHooks(int* removed, std::string* err);
bool ClaudeHooksInstalled();
// The CLI our hooks run, as their command names it, when that is not `cli`;
// "" when they run `cli` or none is installed.
std::string ClaudeHooksOtherCLI(const std::string& cli);

// Whether Claude Code is installed: its folder is there, or its command is on
// PATH (a fresh install makes the folder at its first start).
bool ClaudeCodePresent();

}  // namespace cli::agent
