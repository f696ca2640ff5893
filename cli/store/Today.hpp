#pragma once
// Today's counted total as `vanto-cli today` prints it, and the duration text
// both programs show ("1 hr 5 mins", "12 mins", "1 sec").

#include <cstdint>
#include <string>

#include "cli/store/Spans.hpp"
#include "counting/Duration.hpp"

namespace cli::store {

// Start of the local calendar day holding `now`.
Time LocalMidnight(Time now);

// Seconds of today's project work: rows from 15 minutes before midnight (so a
// row that began yesterday can still reach into today), counted inside
// [midnight, now + 60 s]. Work without a project is not part of the total.
bool TodaySeconds(DB& db, Time now, int64_t* secs, std::string* err);

// The duration text the app and the server show too.
inline std::string HumanDuration(int64_t secs) {
  return counting::durationText(secs);
}

}  // namespace cli::store
