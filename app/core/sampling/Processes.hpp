#pragma once
// The running processes of developer tools and where they work. Asked once per
// sample: a tool started or moved to another directory shows at the next one
// (the platform may remember an executable for a while, never a directory).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/sampling/Titles.hpp"
#include "app/platform/Platform.hpp"

namespace app {

// Every process id the platform lists, in its order.
std::vector<int32_t> allPIDs(Platform& platform);

// The tool an executable at `path` runs: its file name, lower-cased, in
// toolNames, or one of the Linux layouts toolNames cannot name (VSCodium,
// Code - OSS, Claude Code's versioned releases). None for anything else,
// including interpreters such as node (see toolForScript).
std::optional<std::string> toolForExecutable(std::string_view path);

// Whether an executable is a JavaScript runtime, which runs the agents
// installed from npm (Gemini CLI, Qwen Code, GitHub Copilot CLI, and Claude
// Code or Codex CLI in some installs).
bool isScriptRuntime(std::string_view path);

// The tool a runtime's script at `path` is: its file name (without ".js")
// in toolNames, as when the command npm linked is run ("/usr/bin/gemini"),
// or the npm package it lies in (".../@qwen-code/qwen-code/cli.js").
std::optional<std::string> toolForScript(std::string_view path);

// One candidate per process whose executable runs a tool (toolForExecutable,
// or a runtime running a tool's script) and whose working directory can be
// read, in process-list order. Processes that cannot be read are skipped
// silently.
std::vector<ToolCandidate> runningToolProcesses(Platform& platform);

}  // namespace app
