#pragma once
// Is the app (the collector) running? The app holds an exclusive flock on
// daemon.lock for as long as it runs; the CLI only tests it. Agent time is
// recorded only while the app runs.

#include <string>

namespace cli::collector {

// ZARN_VANTO_STANDALONE exactly "1" answers yes; otherwise the locks in the
// data directory decide (no data directory: no).
bool collectorRunning();

// The locks alone: daemon.lock in `dataDir` held by another process, or
// failing that agent.lock.
bool collectorRunningIn(const std::string& dataDir);

// True only when another open file holds an exclusive lock on `path`. Creates
// the file (0600) when missing; any other failure answers false.
bool lockHeld(const std::string& path);

}  // namespace cli::collector
