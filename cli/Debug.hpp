#pragma once
// ZARN_VANTO_DEBUG, the one switch that makes every command print the counts
// it prints with -v (beat, which has no -v, its rows). Any non-empty value
// turns it on. Read at each use, so that a test may set it for one call.

#include <cstdlib>

namespace cli {

inline bool debugRequested() {
  const char* debug = std::getenv("ZARN_VANTO_DEBUG");
  return debug && *debug;
}

}  // namespace cli
