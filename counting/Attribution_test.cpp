#include "counting/Attribution.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace counting {
namespace {

constexpr int64_t kDay = 86400;

struct Row {
  double time;
  int64_t ms;
  const char* project;
  const char* app = "Code";
  const char* tool = "";
  const char* branch = "main";
};

Attributed attribute(const std::vector<Row>& rows, std::vector<DayWindow> days,
                     bool blocks = false) {
  double now = static_cast<double>(days.back().end);
  Attribution a(std::move(days), now, blocks);
  for (const Row& r : rows) a.add({r.time, r.ms, true, r.project, r.branch, r.app, r.tool, ""});
  return a.finish();
}

// Seconds per "project/app" over all days.
std::map<std::string, int64_t> byProjectAndApp(const Attributed& a) {
  std::map<std::string, int64_t> out;
  for (const Cell& c : a.cells)
    out[a.labels[c.label].project + "/" + a.labels[c.label].app] += c.seconds;
  return out;
}

TEST(Attribution, SharesTheDaysSecondsOutToTheirRows) {
  Attributed a = attribute(
      {
          {100, 600000, "vanto"},
          // Right after work, without a project: it sticks to vanto, in its own app.
          {700, 300000, "", "Terminal", "terminal"},
          {5000, 120000, "zarn"},
          {5060, 60000, "zarn", "Firefox"},  // inside the row before: counted once
          // Bridged to the next row (no duration), then left alone for good.
          {9000, 0, "zarn"},
          {9200, 0, ""},
          {30000, 0, ""},  // too far after work to stick
          {30100, 5000, ""},
      },
      {{0, kDay}});
  EXPECT_EQ(a.days[0].work, 600 + 300 + 120 + 200);
  EXPECT_EQ(a.days[0].all, a.days[0].work + 100 + 5);
  EXPECT_EQ(byProjectAndApp(a), (std::map<std::string, int64_t>{
                                    {"/Code", 105},
                                    {"vanto/Code", 600},
                                    {"vanto/Terminal", 300},
                                    {"zarn/Code", 320},
                                }));
}

TEST(Attribution, ARowAcrossMidnightCountsInBothDays) {
  Attributed a = attribute({{-600, 900000, "old"}, {kDay - 60, 120000, "vanto"}},
                           {{0, kDay}, {kDay, 2 * kDay}}, true);
  EXPECT_EQ(a.days[0].work, 300 + 60);
  EXPECT_EQ(a.days[1].work, 60);
  ASSERT_EQ(a.cells.size(), 3u);
  EXPECT_EQ(a.cells[2].day, 1u);
  EXPECT_EQ(a.cells[2].seconds, 60);
  // The timeline keeps to the days: the row before them shows from midnight.
  ASSERT_EQ(a.blocks.size(), 2u);
  EXPECT_EQ(a.blocks[0].start, 0);
  EXPECT_EQ(a.blocks[0].end, 300);
  EXPECT_EQ(a.blocks[1].start, kDay - 60);
  EXPECT_EQ(a.blocks[1].end, kDay + 60);
}

// Whatever the rows, each day's cells add up to its totals: fractions of a
// second, overlaps, gaps on either side of the caps, days of 23 and 25 hours.
TEST(Attribution, CellsAddUpToTheDaysTotals) {
  const char* projects[] = {"vanto", "zarn", "", ""};
  const char* apps[] = {"Code", "Terminal", "Firefox"};
  const char* tools[] = {"", "terminal", "claude"};
  std::vector<DayWindow> days = {{0, 23 * 3600}, {23 * 3600, 48 * 3600}, {48 * 3600, 72 * 3600}};
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    std::vector<Row> rows;
    for (double t = -900; t < 72 * 3600;) {
      t += static_cast<double>(rng() % 400) + static_cast<double>(rng() % 1000) / 1000.0;
      int64_t ms = rng() % 3 == 0 ? 0 : static_cast<int64_t>(rng() % 600000);
      rows.push_back({t, ms, projects[rng() % 4], apps[rng() % 3], tools[rng() % 3]});
    }
    Attributed a = attribute(rows, days);
    std::vector<DaySeconds> sums(days.size());
    for (const Cell& c : a.cells) {
      sums[c.day].all += c.seconds;
      if (!a.labels[c.label].project.empty()) sums[c.day].work += c.seconds;
    }
    for (size_t d = 0; d < days.size(); ++d) {
      EXPECT_EQ(sums[d].all, a.days[d].all) << "seed " << seed << " day " << d;
      EXPECT_EQ(sums[d].work, a.days[d].work) << "seed " << seed << " day " << d;
      EXPECT_GT(a.days[d].work, 0);
    }
  }
}

}  // namespace
}  // namespace counting
