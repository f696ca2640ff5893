#include "cli/store/Today.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/store/DB.hpp"
#include "testing/TempDir.hpp"

namespace cli::store {
namespace {

using std::chrono::seconds;
using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;

TEST(LocalMidnight, StartOfTheLocalDayAcrossAClockChange) {
  {
    ScopedEnv tz("TZ", "America/New_York");
    ::tzset();
    // 2024-03-10 12:00 EDT; the day began at 00:00 EST (05:00 UTC), before the change.
    Time noon = Time(seconds(1710086400));
    EXPECT_EQ(LocalMidnight(noon), Time(seconds(1710046800)));
    EXPECT_EQ(LocalMidnight(Time(seconds(1710046800))), Time(seconds(1710046800)));
  }
  ::tzset();
}

TEST(TodaySeconds, CountsProjectWorkFromMidnight) {
  TempDir tmp;
  std::string err;
  std::ostringstream diag;
  const Time now = LocalMidnight(std::chrono::system_clock::now()) + seconds(7200);
  const int64_t midnight =
      std::chrono::duration_cast<seconds>(LocalMidnight(now).time_since_epoch()).count();
  {
    auto db = DB::OpenRWAt(tmp / "vanto.db", diag, &err);
    ASSERT_NE(db, nullptr) << err;
    common::Stmt q(
        db->conn(),
        "INSERT INTO heartbeat(ts, active, app, tool, duration_ms, counted, project_name)"
        " VALUES(?, 1, ?, '', ?, ?, ?)");
    struct Row {
      int64_t at;
      const char* app;
      std::optional<int64_t> durationMS;
      int counted;
      const char* project;
    };
    const Row rows[] = {
        // Too early to be read at all, though its 33 minutes would reach today.
        {-1000, "Terminal", 2'000'000, 1, "Old"},
        // Began at 23:55 with 20 minutes: 15 of them are today's.
        {-300, "Terminal", 1'200'000, 1, "A"},
        // No duration: bridged to the next row, 10 minutes.
        {3600, "Terminal", std::nullopt, 1, "B"},
        // No project of its own: a terminal right after B inherits it, 5 minutes.
        {4200, "Terminal", 300'000, 1, nullptr},
        // Browsing is never work, whatever its project.
        {5000, "Firefox", 600'000, 1, "B"},
        // Not counted (the user was away).
        {6000, "Terminal", 600'000, 0, "B"},
    };
    for (const Row& r : rows) {
      q.reset();
      q.bind(1, midnight + r.at).bind(2, r.app);
      if (r.durationMS)
        q.bind(3, *r.durationMS);
      else
        q.bind(3, std::nullopt);
      q.bind(4, r.counted);
      if (r.project)
        q.bind(5, r.project);
      else
        q.bind(5, std::nullopt);
      ASSERT_TRUE(q.run()) << q.error();
    }
  }
  auto ro = DB::OpenAt(tmp / "vanto.db", &err);
  ASSERT_NE(ro, nullptr) << err;
  int64_t secs = -1;
  ASSERT_TRUE(TodaySeconds(*ro, now, &secs, &err)) << err;
  EXPECT_EQ(secs, 900 + 600 + 300);
}

TEST(TodaySeconds, QueryFailureIsAnError) {
  TempDir tmp;
  std::string err;
  {
    common::Db raw;
    ASSERT_TRUE(raw.open(tmp / "vanto.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &err));
    ASSERT_TRUE(raw.exec("CREATE TABLE unrelated(x)", &err));
  }
  auto ro = DB::OpenAt(tmp / "vanto.db", &err);
  ASSERT_NE(ro, nullptr) << err;
  int64_t secs = 0;
  EXPECT_FALSE(TodaySeconds(*ro, std::chrono::system_clock::now(), &secs, &err));
  EXPECT_NE(err.find("no such table"), std::string::npos) << err;
}

}  // namespace
}  // namespace cli::store
