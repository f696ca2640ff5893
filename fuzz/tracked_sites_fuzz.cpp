// The tracked sites file on arbitrary bytes, then the same bytes as a browser
// title matched against what was read: the matcher and the URL reader see
// text of every shape.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/core/sampling/TrackedSites.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto sites = app::parseTrackedSites(text);
  if (!sites) return 0;
  for (const app::TrackedSite& site : *sites) app::urlHost(site.url);
  auto chosen = app::siteDecision(true, text, *sites);
  if (chosen && chosen->name.empty()) std::abort();
  return 0;
}
