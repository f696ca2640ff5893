#include "app/core/sampling/Untracked.hpp"

#include <gtest/gtest.h>

#include "app/core/testing/ManualClock.hpp"
#include "testing/TempDir.hpp"

namespace app {
namespace {

using vanto::testing::ScopedEnv;

// 2024-06-30 12:00:00 UTC.
constexpr double kNoon = 1719748800;

class UntrackedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tzset();
    ASSERT_TRUE(db.dbOpen(tmp.path(), tmp / "vanto.db"));
  }
  void TearDown() override { tzset(); }

  // (day, app_id, app, seconds) rows in key order.
  std::vector<std::tuple<std::string, std::string, std::string, int64_t>> rows() {
    std::vector<std::tuple<std::string, std::string, std::string, int64_t>> out;
    common::Stmt q(db.db(),
                   "SELECT day, app_id, app, seconds FROM untracked_day ORDER BY day, app_id;");
    while (q.step() == SQLITE_ROW) out.emplace_back(q.text(0), q.text(1), q.text(2), q.int64(3));
    return out;
  }
  void insert(const std::string& day, const std::string& id, int64_t seconds) {
    common::Stmt q(db.db(),
                   "INSERT INTO untracked_day(day, app_id, app, seconds) VALUES(?,?,?,?);");
    q.bind(1, day).bind(2, id).bind(3, id + " name").bind(4, seconds).run();
  }

  ScopedEnv tz{"TZ", "UTC"};
  vanto::testing::TempDir tmp;
  Database db;
  testing::ManualClock clock{kNoon, 1'000'000};
  Untracked untracked{db, clock};
};

TEST_F(UntrackedTest, AccrualRules) {
  // The first accrual writes at once (the last flush time starts at 0).
  untracked.accrueUntracked("a.app", "A", 0, 999'998, 1'000'000);
  EXPECT_EQ(rows().size(), 1u);
  untracked.accrueUntracked("a.app", "A", 0, 0, 1'000'002);            // first sample: since 0
  untracked.accrueUntracked("a.app", "A", 901, 1'000'002, 1'000'004);  // idle too long
  untracked.accrueUntracked("a.app", "A", 900, 1'000'004, 1'000'029);  // capped at 10 s
  untracked.accrueUntracked("a.app", "A", 0, 1'000'029, 1'000'029);    // no time passed
  untracked.accrueUntracked(std::nullopt, "Nameless", 0, 1'000'029, 1'000'031);
  untracked.accrueUntracked(std::nullopt, std::nullopt, 0, 1'000'031, 1'000'033);
  untracked.flushUntracked(1'000'033);
  using Row = std::tuple<std::string, std::string, std::string, int64_t>;
  EXPECT_EQ(rows(), (std::vector<Row>{{"2024-06-30", "Nameless", "Nameless", 2},
                                      {"2024-06-30", "a.app", "A", 12}}));
}

TEST_F(UntrackedTest, FlushesEveryThirtySecondsRoundingHalvesAwayFromZero) {
  untracked.accrueUntracked("x", "X", 0, 999'999.6, 1'000'000);  // 0.4: written first, dropped
  untracked.accrueUntracked("y", "Y", 0, 1'000'000, 1'000'000.5);
  untracked.accrueUntracked("z", "Z", 0, 1'000'000, 1'000'001.5);
  EXPECT_TRUE(rows().empty());
  untracked.accrueUntracked("y", "Y2", 0, 1'000'029, 1'000'030);  // 30 s after the first flush
  using Row = std::tuple<std::string, std::string, std::string, int64_t>;
  // y: 1.5 → 2 under its first name; z: 1.5 → 2.
  EXPECT_EQ(rows(), (std::vector<Row>{{"2024-06-30", "y", "Y", 2}, {"2024-06-30", "z", "Z", 2}}));
  EXPECT_EQ(roundSeconds(0.4), 0);
  EXPECT_EQ(roundSeconds(0.5), 1);
  EXPECT_EQ(roundSeconds(2.5), 3);

  // A later flush adds up and takes the newest name.
  untracked.accrueUntracked("y", "Y3", 0, 1'000'060, 1'000'063);
  EXPECT_EQ(std::get<3>(rows()[0]), 5);
  EXPECT_EQ(std::get<2>(rows()[0]), "Y3");
}

TEST_F(UntrackedTest, TimeIsWrittenUnderTheDayOfTheFlush) {
  clock.setWall(kNoon + 12 * 3600 - 10);  // 23:59:50
  untracked.accrueUntracked("a", "A", 0, 999'990, 1'000'000);
  untracked.accrueUntracked("a", "A", 0, 1'000'000, 1'000'008);
  clock.setWall(kNoon + 12 * 3600 + 5);  // 00:00:05 the next day
  untracked.flushUntracked(1'000'015);
  using Row = std::tuple<std::string, std::string, std::string, int64_t>;
  EXPECT_EQ(rows(), (std::vector<Row>{{"2024-06-30", "a", "A", 10}, {"2024-07-01", "a", "A", 8}}));
}

TEST_F(UntrackedTest, PruneKeepsNinetyDays) {
  ScopedEnv berlin("TZ", "Europe/Berlin");
  tzset();
  insert("2024-03-31", "old", 5);
  insert("2024-04-01", "kept", 5);
  untracked.pruneUntracked(kNoon);
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(std::get<0>(rows()[0]), "2024-04-01");
}

TEST_F(UntrackedTest, TodayMergesWrittenAndPendingLargestFirst) {
  insert("2024-06-30", "a", 120);
  insert("2024-06-29", "b", 500);                              // another day
  untracked.accrueUntracked("z", "Z", 0, 999'999, 1'000'000);  // first accrual flushes
  db.db().exec("DELETE FROM untracked_day WHERE app_id = 'z';");
  untracked.accrueUntracked("a", "Other name", 0, 1'000'000, 1'000'007.6);
  untracked.accrueUntracked("c", "C", 0, 1'000'007.6, 1'000'007.9);  // 0.3 s: left out
  untracked.accrueUntracked("d", "D", 0, 1'000'007.9, 1'000'017.9);
  EXPECT_EQ(untracked.untrackedToday(kNoon),
            (std::vector<UntrackedApp>{{"a", "a name", 128}, {"d", "D", 10}}));
}

TEST_F(UntrackedTest, FailedPrepareKeepsPendingTime) {
  untracked.accrueUntracked("a", "A", 0, 999'998, 1'000'000);
  db.db().exec("ALTER TABLE untracked_day RENAME TO gone;");
  untracked.accrueUntracked("a", "A", 0, 1'000'000, 1'000'005);
  untracked.flushUntracked(1'000'040);
  db.db().exec("ALTER TABLE gone RENAME TO untracked_day;");
  EXPECT_EQ(untracked.untrackedToday(kNoon), (std::vector<UntrackedApp>{{"a", "A", 7}}));
}

TEST(LocalDayKey, ZeroPaddedLocalDate) {
  ScopedEnv tz("TZ", "America/Los_Angeles");
  EXPECT_EQ(localDayKey(kNoon - 13 * 3600), "2024-06-29");  // 23:00 UTC is 16:00 local
  EXPECT_EQ(localDayKey(1704067200), "2023-12-31");         // 2024-01-01 00:00 UTC
}

}  // namespace
}  // namespace app
