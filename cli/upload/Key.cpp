#include "cli/upload/Key.hpp"

#include "common/Text.hpp"

namespace cli::upload {

bool isPlausibleKey(std::string_view text) {
  auto pieces = common::split(common::trimSpace(text), '-');
  if (pieces.size() != 6) return false;
  for (const auto& p : pieces)
    if (p.size() != 4) return false;
  return true;
}

}  // namespace cli::upload
