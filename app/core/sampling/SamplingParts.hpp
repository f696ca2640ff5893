#pragma once
// Everything the sampling loop keeps for the life of the process, created once
// by the shell (the app, vanto-replay) and wired together here so that each
// shell runs the same parts: project caches, glyph reports, tracked apps and
// sites, the untracked tally, the front window state and the loop itself.
// The shell calls the start-up and shutdown steps in its own order.

#include <functional>
#include <string>

#include "app/core/sampling/Collector.hpp"
#include "app/core/sampling/ProjectIdentity.hpp"
#include "app/core/sampling/Sensing.hpp"
#include "app/core/sampling/Titles.hpp"
#include "app/core/sampling/TrackedApps.hpp"
#include "app/core/sampling/TrackedSites.hpp"
#include "app/core/sampling/Untracked.hpp"

namespace app {

struct SamplingParts {
  // `onResumeFlush` asks the upload engine to send its queue (see Collector).
  SamplingParts(Database& db, Clock& clock, Scheduler& scheduler, Platform& platform,
                const AppPaths& paths, MetaStatus& status, std::function<void()> onResumeFlush)
      : home(platform.homeDirectory()),
        projectCache(clock, home),
        trackedApps(paths, clock),
        trackedSites(paths, clock),
        untracked(db, clock),
        sensing(platform, clock, projectCache, projectPaths, warnedGlyphs, home),
        collector({db, clock, scheduler, platform, paths, status, sensing, trackedApps,
                   trackedSites, untracked},
                  std::move(onResumeFlush)),
        db_(db),
        clock_(clock) {}

  // Start-up, once the database is open: learn project paths from history.
  void seedFromHistory() { seedProjectPaths(db_, projectPaths); }
  // Start-up: the timers and the desktop events.
  void start() {
    collector.installTimer();
    collector.installObservers();
  }
  // Quitting: close the open interval, write pending untracked time, checkpoint.
  void shutdown() {
    collector.closeInterval();
    untracked.flushUntracked(clock_.monotonic());
    db_.checkpoint();
  }

  const std::string home;
  ProjectPaths projectPaths;
  ProjectCache projectCache;
  WarnedGlyphs warnedGlyphs;
  TrackedApps trackedApps;
  TrackedSites trackedSites;
  Untracked untracked;
  Sensing sensing;
  Collector collector;

 private:
  Database& db_;
  Clock& clock_;
};

}  // namespace app
