#pragma once
// The sampling loop: every 2 seconds, and at once when another application
// comes to the front, one sample of the front window becomes part of a
// heartbeat row. A row is an interval: inserted when the observed situation
// changes, extended (its duration_ms rewritten) while it stays the same. At
// most one row, the open interval, is extended at any time. Sampling pauses
// while the machine sleeps, the session is inactive or the screen is locked.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/core/Clock.hpp"
#include "app/core/Paths.hpp"
#include "app/core/Scheduler.hpp"
#include "app/core/sampling/Sensing.hpp"
#include "app/core/sampling/TrackedApps.hpp"
#include "app/core/sampling/TrackedSites.hpp"
#include "app/core/sampling/Untracked.hpp"
#include "app/core/store/Database.hpp"
#include "app/core/store/MetaStatus.hpp"
#include "app/platform/Platform.hpp"

namespace app {

// The row being extended.
struct OpenInterval {
  int64_t rowID = 0;
  double monoStart = 0;  // monotonic seconds at which the interval began
  int64_t ts = 0;        // the row's ts: Unix seconds at which the interval began
  std::string app;
  std::string title;  // the normalized title, so a turning spinner does not split the row
  bool counted = false;
  bool agentActive = false;
  std::string branch;
  // Project name, U+0000, project root: same-named projects in different
  // directories stay apart.
  std::string projectKey;
};

class Collector {
 public:
  // An interval this long is closed and continued in a new row, so that the
  // upload engine, which never sends the open row, keeps the server at most
  // this far behind while someone stays in one window.
  static constexpr double kIntervalSplit = 300;

  // What a sample reads and writes; all of it outlives the collector.
  struct Parts {
    Database& db;
    Clock& clock;
    Scheduler& scheduler;
    Platform& platform;
    const AppPaths& paths;
    MetaStatus& status;
    Sensing& sensing;
    TrackedApps& trackedApps;
    TrackedSites& trackedSites;
    Untracked& untracked;
  };

  // `onResumeFlush` asks the upload engine to send what is queued; it is
  // called after the sample that ends a suspension.
  Collector(Parts parts, std::function<void()> onResumeFlush)
      : p_(parts), onResumeFlush_(std::move(onResumeFlush)) {}
  ~Collector();
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  // The 2-second sampling timer and the 60-second checkpoint timer.
  void installTimer();
  // Application activation samples at once; sleep, session and screen lock
  // suspend; wake, session return and unlock resume.
  void installObservers();

  // Takes one sample and commits it.
  void sample();
  // The front application is this app (this process, or its desktop-entry id).
  static bool isOwnApp(const FrontApp& front);
  // Extends the open interval when the situation is the same, else closes it
  // and inserts a new row. `now` is monotonic seconds.
  void commit(const FrontState& state, double now, bool counted);
  // Writes the open interval's final duration (ending at `at`, or now) and
  // forgets it.
  void closeInterval(std::optional<double> at = std::nullopt);

  // Suspend and resume for any of the three causes; `reason` is the word the
  // log shows ("sleep", "session inactive", "screen locked", "wake", ...).
  void suspend(const std::string& reason);
  void resume(const std::string& reason);

  // The row still being extended, or -1: uploads leave it out.
  int64_t openRowID() const { return open_ ? open_->rowID : -1; }
  // Shortened only by the end-to-end tests' control.
  void setIntervalSplit(double seconds) { split_ = seconds; }
  const std::optional<OpenInterval>& openInterval() const { return open_; }
  bool suspended() const { return suspended_; }
  double lastSampleMono() const { return lastSampleMono_; }

 private:
  void handle(PlatformEvent event);
  void updateDuration(int64_t rowID, int64_t durationMs);
  // Inserts the row of a new interval; its id, or 0 when the insert failed.
  int64_t insertRow(const FrontState& state, bool counted, int64_t ts);

  Parts p_;
  std::function<void()> onResumeFlush_;
  std::optional<OpenInterval> open_;
  bool suspended_ = false;
  double lastSampleMono_ = 0;  // end of the last completed sample; 0 before the first
  double split_ = kIntervalSplit;
  std::optional<Scheduler::TimerId> timer_;
  std::optional<Scheduler::TimerId> checkpointTimer_;
};

}  // namespace app
