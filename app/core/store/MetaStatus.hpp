#pragma once
// The status the app publishes in `meta` for other programs and for support:
// whether window titles can be read, and when the last sample completed.

#include <optional>

#include "app/core/Clock.hpp"
#include "app/core/store/Database.hpp"
#include "app/platform/Platform.hpp"

namespace app {

class MetaStatus {
 public:
  MetaStatus(Database& db, Platform& platform, Clock& clock)
      : db_(db), platform_(platform), clock_(clock) {}

  // Called after every sample and when the status refresh sees the trust state
  // change. `accessibility` is written only when it differs from what this
  // process last wrote; `last_sample_ts` every time.
  void publishStatus();
  // The trust value this process last wrote; none before the first write.
  std::optional<bool> lastAccessibility() const { return lastAccessibility_; }

 private:
  Database& db_;
  Platform& platform_;
  Clock& clock_;
  std::optional<bool> lastAccessibility_;
};

}  // namespace app
