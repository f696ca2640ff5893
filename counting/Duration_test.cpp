#include "counting/Duration.hpp"

#include <gtest/gtest.h>

namespace counting {
namespace {

TEST(DurationText, Table) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0 secs"},         {1, "1 sec"},         {59, "59 secs"},       {60, "1 min"},
      {61, "1 min"},         {119, "1 min"},       {120, "2 mins"},       {3599, "59 mins"},
      {3600, "1 hr 0 mins"}, {3660, "1 hr 1 min"}, {7260, "2 hrs 1 min"}, {7200, "2 hrs 0 mins"},
  };
  for (auto [secs, want] : cases) EXPECT_EQ(durationText(secs), want) << secs;
}

}  // namespace
}  // namespace counting
