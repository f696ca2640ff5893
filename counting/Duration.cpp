#include "counting/Duration.hpp"

namespace counting {
namespace {

std::string plural(int64_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

std::string durationText(int64_t secs) {
  int64_t h = secs / 3600, m = secs % 3600 / 60;
  if (h > 0) return plural(h, "hr") + " " + plural(m, "min");
  if (m > 0) return plural(m, "min");
  return plural(secs, "sec");
}

}  // namespace counting
