// vanto-replay's timeline on arbitrary bytes: it reads whole or says which
// line it could not read.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tools/replay/Timeline.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<replay::TimelineLine> lines;
  std::string err;
  bool ok = replay::parseTimeline(std::string_view(reinterpret_cast<const char*>(data), size),
                                  &lines, &err);
  if (!ok && err.empty()) std::abort();
  return 0;
}
