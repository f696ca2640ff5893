#include "common/Calendar.hpp"

#include <gtest/gtest.h>

#include "testing/TempDir.hpp"

namespace common {
namespace {

TEST(Calendar, DatesAndDayNumbers) {
  const std::pair<const char*, std::optional<Date>> cases[] = {
      {"2024-02-29", Date{2024, 2, 29}}, {"1970-01-01", Date{1970, 1, 1}},
      {"2023-02-29", std::nullopt},      {"2100-02-29", std::nullopt},
      {"2024-04-31", std::nullopt},      {"2024-13-01", std::nullopt},
      {"2024-00-10", std::nullopt},      {"1969-12-31", std::nullopt},
      {"2024-1-01", std::nullopt},       {"2024-01-1x", std::nullopt},
      {"2024/01/10", std::nullopt},      {"", std::nullopt},
      {"2024-01-10'", std::nullopt},
  };
  for (const auto& [text, date] : cases) EXPECT_EQ(parseDate(text), date) << text;
  EXPECT_EQ(dayNumber({1970, 1, 1}), 0);
  EXPECT_EQ(dayNumber({2024, 3, 1}) - dayNumber({2024, 2, 28}), 2);
  EXPECT_EQ(dateText({2024, 3, 1}), "2024-03-01");
  // Back from day numbers, across leap days and centuries.
  for (int64_t n = -1000; n < 200000; n += 37) EXPECT_EQ(dayNumber(dateOfNumber(n)), n) << n;
  EXPECT_EQ(dateOfNumber(dayNumber({2000, 2, 29})), (Date{2000, 2, 29}));
}

// Local days follow the zone's clock: 23 and 25 hours on the nights it changes.
TEST(Calendar, LocalDaysInTheProcesssZone) {
  vanto::testing::ScopedEnv tz("TZ", "Europe/Berlin");
  std::vector<LocalDay> days = localDaysFrom({2026, 3, 28}, 3);
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[0].end - days[0].start, 24 * 3600);
  EXPECT_EQ(days[1].end - days[1].start, 23 * 3600);
  EXPECT_EQ(days[1].date, "2026-03-29");
  EXPECT_EQ(days[1].weekday, 6);
  EXPECT_EQ(days[1].end, days[2].start);
  EXPECT_EQ(localDaysFrom({2026, 10, 25}, 1)[0].end - localDaysFrom({2026, 10, 25}, 1)[0].start,
            25 * 3600);
  // Monday to Sunday around a Sunday night's last second.
  std::vector<LocalDay> week = localWeekOf(days[2].start - 1);
  EXPECT_EQ(week.front().date, "2026-03-23");
  EXPECT_EQ(week.back().date, "2026-03-29");
  EXPECT_EQ(localDayOf(days[2].start).date, "2026-03-30");
}

}  // namespace
}  // namespace common
