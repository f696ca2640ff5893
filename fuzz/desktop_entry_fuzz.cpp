// A desktop entry's text on arbitrary bytes, read for a locale with every
// kind of fallback: an entry read always has a name.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/core/catalogue/DesktopEntries.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto keys = app::localeKeys("sr_RS.UTF-8@latin");
  auto entry =
      app::parseDesktopEntry(std::string_view(reinterpret_cast<const char*>(data), size), keys);
  if (entry && entry->name.empty()) std::abort();
  return 0;
}
