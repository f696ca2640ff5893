#pragma once
// Today's totals as the status bar shows them: the local day of the caller's
// time zone and the duration text ("1 hr 5 mins", "12 mins", "1 sec").

#include <cstdint>
#include <string>

namespace devserver {

struct Day {
  int64_t start = 0;  // Unix seconds of local midnight
  int64_t end = 0;    // the next local midnight
};

// The local day holding `now` in the IANA zone `zone`. A name the system does
// not know, or one that could name a file outside the zone database, counts as UTC.
Day localDay(const std::string& zone, int64_t now);

std::string durationText(int64_t secs);

}  // namespace devserver
