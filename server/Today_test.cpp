#include "server/Today.hpp"

#include <gtest/gtest.h>

namespace server {
namespace {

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

  // 1700000000 is Tuesday 14 November 2023; its week began on Monday the 13th.
  std::vector<Day> week = localWeek("UTC", noonUtc);
  ASSERT_EQ(week.size(), 7u);
  EXPECT_EQ(week[0].start, utc.start - 86400);
  EXPECT_EQ(week[6].end, utc.start + 6 * 86400);
  // Berlin left summer time on Sunday 29 October 2023: that day had 25 hours.
  std::vector<Day> berlin = localWeek("Europe/Berlin", 1698400000);
  EXPECT_EQ(berlin[6].end - berlin[6].start, 25 * 3600);
  EXPECT_EQ(berlin[6].date, "2023-10-29");
  EXPECT_EQ(berlin[6].weekday, 6);
}

TEST(Today, LocalDaysOfADateRange) {
  // Across the end of February in a leap year and Berlin's spring change to summer time.
  std::vector<Day> days = localDays("Europe/Berlin", {2024, 2, 28}, {2024, 3, 31});
  ASSERT_EQ(days.size(), 33u);
  EXPECT_EQ(days[0].date, "2024-02-28");
  EXPECT_EQ(days[0].weekday, 2);
  EXPECT_EQ(days[1].date, "2024-02-29");
  EXPECT_EQ(days[2].date, "2024-03-01");
  EXPECT_EQ(days[0].start, 1709074800);  // midnight in Berlin, 23:00 UTC the day before
  for (size_t i = 1; i < days.size(); ++i) EXPECT_EQ(days[i].start, days[i - 1].end);
  EXPECT_EQ(days.back().end - days.back().start, 23 * 3600);
  EXPECT_TRUE(localDays("UTC", {2024, 3, 2}, {2024, 3, 1}).empty());
}

// The day's totals follow the app's counting; each case is a small timeline
// starting at t0 = midnight UTC.
TEST(Today, CountDayFollowsTheAppsSpanRules) {
  const int64_t t0 = 1700000000 - 1700000000 % 86400;
  const Day day{t0, t0 + 86400};
  auto at = [&](double offset, int64_t ms, const char* project = "p", bool counted = true,
                const char* tool = "") {
    return StoredRow{static_cast<double>(t0) + offset, ms, counted, project, "", tool};
  };
  struct Case {
    const char* name;
    std::vector<StoredRow> rows;
    int64_t project, all;
  };
  const Case cases[] = {
      {"one row", {at(100, 60000)}, 60, 60},
      {"not counted", {at(100, 60000, "p", false)}, 0, 0},
      {"overlap counts once", {at(100, 60000), at(130, 60000)}, 90, 90},
      {"no project", {at(100, 60000, "")}, 0, 60},
      {"unattributed time right after work sticks to it",
       {at(100, 60000), at(160, 60000, "")},
       120,
       120},
      {"but not before it", {at(100, 60000, ""), at(160, 60000)}, 60, 120},
      {"no duration bridges to the next row", {at(100, 0), at(400, 1000)}, 301, 301},
      {"a tool bridges at most two minutes", {at(100, 0, "p", true, "t"), at(400, 1000)}, 1, 1},
      {"begun the evening before", {at(-300, 600000)}, 300, 300},
      {"reaching into tomorrow", {at(86400 - 60, 600000)}, 60, 60},
  };
  for (const Case& c : cases) {
    Totals t = countDay(c.rows, day);
    EXPECT_EQ(t.projectSeconds, c.project) << c.name;
    EXPECT_EQ(t.allSeconds, c.all) << c.name;
  }
}

}  // namespace
}  // namespace server
