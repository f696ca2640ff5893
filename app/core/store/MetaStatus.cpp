#include "app/core/store/MetaStatus.hpp"

#include <cstdint>
#include <string>

namespace app {

void MetaStatus::publishStatus() {
  bool trusted = platform_.accessibilityTrusted();
  if (lastAccessibility_ != trusted) {
    db_.dbSetMeta("accessibility", trusted ? "1" : "0");
    lastAccessibility_ = trusted;
  }
  db_.dbSetMeta("last_sample_ts", std::to_string(static_cast<int64_t>(clock_.wall())));
}

}  // namespace app
