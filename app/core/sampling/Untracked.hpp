#pragma once
// The private tally of time spent in applications that are not tracked. It
// never leaves the machine and never becomes a heartbeat row: seconds collect
// in memory and are added to the `untracked_day` table per local day in
// batches (at most every 30 seconds of accrual, at every suspend and at quit).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Clock.hpp"
#include "app/core/store/Database.hpp"

namespace app {

struct UntrackedApp {
  std::string bundleID;  // the identifier, or the display name of an app without one
  std::string name;      // display name
  int64_t seconds = 0;
  bool operator==(const UntrackedApp&) const = default;
};

// The local calendar date of Unix time `unixSeconds` as "YYYY-MM-DD" in the
// current time zone (TZ); a date that cannot be computed gives "0000-00-00".
std::string localDayKey(double unixSeconds);

// Whole seconds, halves away from zero.
int64_t roundSeconds(double seconds);

class Untracked {
 public:
  Untracked(Database& db, Clock& clock) : db_(db), clock_(clock) {}

  // One sample of an untracked application. `idle` is whole seconds since the
  // last input, `since` the monotonic end of the previous sample (0 before the
  // first) and `now` the monotonic start of this one.
  void accrueUntracked(const std::optional<std::string>& id, const std::optional<std::string>& name,
                       int64_t idle, double since, double now);

  // Adds the pending seconds to the rows of the day of the current wall clock.
  void flushUntracked(double now);

  // Deletes days more than 90 days before `nowWall` (Unix seconds).
  void pruneUntracked(double nowWall);

  // Today's untracked apps for the local day of `nowWall`, written and pending
  // seconds together, largest first; apps under 1 second are left out.
  std::vector<UntrackedApp> untrackedToday(double nowWall) const;

 private:
  struct Pending {
    std::string name;
    double seconds = 0;
  };

  Database& db_;
  Clock& clock_;
  std::map<std::string, Pending> pending_;  // by app key
  double flushedMono_ = 0;
};

}  // namespace app
