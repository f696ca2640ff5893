#pragma once
// The list of applications the user chose to record: the `tracked` file in the
// data directory, one identifier per line. Anything not listed never becomes a
// heartbeat row. The file may be edited by hand, so its modification time is
// checked at most every 3 seconds and the file re-read when it changed.

#include <sys/types.h>
#include <time.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/core/Clock.hpp"
#include "app/core/Paths.hpp"

namespace app {

// The identifiers in the text of a tracked apps file: lines trimmed of spaces
// and tabs (a carriage return stays part of its identifier), empty lines and
// lines starting with "#" skipped, duplicates collapsed.
std::set<std::string> parseTrackedApps(std::string_view text);

// The file's text for `ids`: the two comment lines, then the identifiers in
// ascending order, each ending in a line feed.
std::string formatTrackedApps(const std::set<std::string>& ids);

class TrackedApps {
 public:
  TrackedApps(const AppPaths& paths, Clock& clock) : paths_(paths), clock_(clock) {}

  // Re-reads the file when its modification time or existence changed, at most
  // once every 3 seconds of the monotonic clock. Logs "tracking N apps" after
  // every successful read.
  void reloadTrackedIfNeeded();

  // Replaces the file (mode 0600) with `ids` and reloads at once.
  void setTrackedApps(const std::set<std::string>& ids);

  // True when the file was last read successfully.
  bool trackedExists() const { return exists_; }
  const std::set<std::string>& trackedIDs() const { return ids_; }

  // An application is tracked when the file exists and its non-empty
  // identifier is listed (exact, case-sensitive).
  bool isTracked(const std::optional<std::string>& bundleID) const {
    return bundleID && exists_ && !bundleID->empty() && ids_.count(*bundleID) > 0;
  }

 private:
  const AppPaths& paths_;
  Clock& clock_;
  std::set<std::string> ids_;
  bool exists_ = false;
  std::optional<timespec> stamp_;  // modification time at the last read
  double checkedAt_ = -1'000'000'000.0;
};

}  // namespace app
