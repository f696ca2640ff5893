#pragma once
// Runs the app over a timeline on simulated clocks: the
// monotonic clock reads 1,000,000 + t (an uptime) and the wall clock `start` +
// t. Start-up runs 2 seconds before t = 0, so the 2-second sampling timer
// fires at t = 0, 2, 4, ... Lines at a moment apply before the timers due at
// that moment. A "stop" event runs the shutdown steps and ends the replay; a
// timeline without one ends as a killed app would, after the timers due at its
// last moment. Start-up and shutdown are the app's own, step by step (the
// requeue, the backfills, the pruning, the key check, the status refresh, the
// agent sync runner with vanto-cli beside vanto-replay, launch at login kept in
// memory); no account server takes part, so requests stay unanswered.

#include <string>
#include <vector>

#include "app/core/Paths.hpp"
#include "tools/replay/Timeline.hpp"

namespace replay {

struct Options {
  double start = 0;  // Unix seconds at t = 0
  app::AppPaths paths;
  std::string home;  // the user's home directory as the desktop reports it
  // Print today's counted time (as the tray shows it) when the timeline ends.
  bool printToday = false;
};

// 0 on success; 1 when the database cannot be opened (as the app).
int runReplay(const std::vector<TimelineLine>& timeline, const Options& options);

}  // namespace replay
