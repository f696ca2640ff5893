#pragma once
// The running processes of developer tools and where they work. Asked once per
// sample; nothing is cached between samples, so a tool started or moved to
// another directory shows at the next one.

#include <cstdint>
#include <vector>

#include "app/core/Titles.hpp"
#include "app/platform/Platform.hpp"

namespace app {

// Every process id the platform lists, in its order.
std::vector<int32_t> allPIDs(Platform& platform);

// One candidate per process whose executable's file name (lower-cased) is in
// toolNames and whose working directory can be read, in process-list order.
// Processes that cannot be read are skipped silently.
std::vector<ToolCandidate> runningToolProcesses(Platform& platform);

}  // namespace app
