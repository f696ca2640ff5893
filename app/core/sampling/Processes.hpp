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
// including interpreters such as node, whose tools the titles find.
std::optional<std::string> toolForExecutable(std::string_view path);

// One candidate per process whose executable runs a tool (toolForExecutable)
// and whose working directory can be read, in process-list order. Processes
// that cannot be read are skipped silently.
std::vector<ToolCandidate> runningToolProcesses(Platform& platform);

}  // namespace app
