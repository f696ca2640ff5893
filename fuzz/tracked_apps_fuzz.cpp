// The tracked apps file on arbitrary bytes: every identifier read is a
// trimmed, non-empty line that is not a comment, and writing the set back
// reads as the same set.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/core/sampling/TrackedApps.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto ids = app::parseTrackedApps(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const std::string& id : ids) {
    if (id.empty() || id[0] == '#' || id.find('\n') != std::string::npos) std::abort();
    if (id.front() == ' ' || id.front() == '\t' || id.back() == ' ' || id.back() == '\t')
      std::abort();
  }
  if (app::parseTrackedApps(app::formatTrackedApps(ids)) != ids) std::abort();
  return 0;
}
