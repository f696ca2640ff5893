#include "tools/devserver/Today.hpp"

#include <gtest/gtest.h>

namespace devserver {
namespace {

TEST(Today, DurationText) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0 secs"},         {1, "1 sec"},         {59, "59 secs"},
      {60, "1 min"},         {119, "1 min"},       {120, "2 mins"},
      {3600, "1 hr 0 mins"}, {3660, "1 hr 1 min"}, {7260, "2 hrs 1 min"}};
  for (auto [secs, text] : cases) EXPECT_EQ(durationText(secs), text) << secs;
}

TEST(Today, LocalDayFollowsTheZone) {
  const int64_t noonUtc = 1700000000 - 1700000000 % 86400 + 12 * 3600;
  Day utc = localDay("UTC", noonUtc);
  EXPECT_EQ(utc.start, noonUtc - 12 * 3600);
  EXPECT_EQ(utc.end, utc.start + 86400);
  // 21:00 in Tokyo (UTC+9, no summer time): its day began nine hours before UTC's.
  Day tokyo = localDay("Asia/Tokyo", noonUtc);
  EXPECT_EQ(tokyo.start, utc.start - 9 * 3600);
  // Unknown names and names that could reach outside the zone files count as UTC.
  EXPECT_EQ(localDay("Nowhere/Special", noonUtc).start, utc.start);
  EXPECT_EQ(localDay("../../etc/passwd", noonUtc).start, utc.start);
  EXPECT_EQ(localDay("", noonUtc).start, utc.start);
}

}  // namespace
}  // namespace devserver
