// todaySeconds over a day of 20,000 rows inside a database of 1,000,000,
// beside SQLite running rowsSince's query and counting the rows: in process
// through the C API, and as the sqlite3 command line.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <random>

#include "app/core/Database.hpp"
#include "app/core/Today.hpp"
#include "common/testing/TempDir.hpp"

namespace {

constexpr int kRows = 1'000'000;
constexpr int kToday = 20'000;
constexpr const char* kQuery =
    "SELECT ts, duration_ms, counted, coalesce(project_name,''), coalesce(site,''), "
    "coalesce(tool,'') FROM heartbeat WHERE ts >= ? ORDER BY ts;";

struct Fixture {
  common::testing::TempDir dir;
  app::Database db;
  double now = 0;
  int64_t since = 0;

  Fixture() {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    struct tm t {};
    t.tm_year = 127;
    t.tm_mon = 0;
    t.tm_mday = 15;
    t.tm_hour = 20;
    t.tm_isdst = -1;
    now = static_cast<double>(mktime(&t));
    double midnight = app::localMidnight(now);
    since = static_cast<int64_t>(midnight) - 900;

    db.dbOpen(dir.path(), dir / "vanto.db");
    std::mt19937 rng(7);
    db.db().exec("BEGIN;");
    common::Stmt q(db.db(),
                   "INSERT INTO heartbeat(ts, active, app, title, tool, duration_ms, counted, "
                   "project_name, site, synced) VALUES(?, 1, 'Code', 'main.cpp — vanto', ?, ?, ?, "
                   "?, ?, 1);");
    // Older rows fill the 50 days before today; today's rows the day up to now.
    const int older = kRows - kToday;
    double olderStart = midnight - 900 - 50 * 86400.0;
    double todaySpan = now - (midnight - 900);
    for (int i = 0; i < kRows; ++i) {
      int64_t ts = i < older
                       ? static_cast<int64_t>(olderStart + i * (50 * 86400.0 / older))
                       : static_cast<int64_t>(midnight - 900 + (i - older) * (todaySpan / kToday));
      unsigned r = rng();
      q.reset();
      q.bind(1, ts);
      if (r % 4 == 0)
        q.bind(2, "claude");
      else
        q.bind(2, std::nullopt);
      q.bind(3, static_cast<int64_t>(r % 3 == 0 ? 0 : 2000 + (r % 60) * 1000));
      q.bind(4, static_cast<int64_t>(r % 10 == 0 ? 0 : 1));
      if (r % 5 < 3)
        q.bind(5, "vanto");
      else
        q.bind(5, std::nullopt);
      if (r % 7 == 0)
        q.bind(6, "Docs");
      else
        q.bind(6, std::nullopt);
      q.step();
    }
    db.db().exec("COMMIT;");
    db.checkpoint();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_TodaySeconds(benchmark::State& state) {
  Fixture& f = fixture();
  int64_t secs = 0;
  for (auto _ : state) benchmark::DoNotOptimize(secs = app::todaySeconds(f.db, f.now));
  state.counters["today_secs"] = static_cast<double>(secs);
}

void BM_QueryAndCountRows_CApi(benchmark::State& state) {
  Fixture& f = fixture();
  int64_t rows = 0;
  for (auto _ : state) {
    common::Stmt q(f.db.db(), kQuery);
    q.bind(1, f.since);
    rows = 0;
    while (q.step() == SQLITE_ROW) ++rows;
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_QueryAndCountRows_Sqlite3Cli(benchmark::State& state) {
  Fixture& f = fixture();
  std::string sql(kQuery);
  sql.replace(sql.find('?'), 1, std::to_string(f.since));
  std::string command = "sqlite3 -readonly '" + (f.dir / "vanto.db") + "' \"" + sql + "\"";
  int64_t rows = 0;
  for (auto _ : state) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
      state.SkipWithError("sqlite3 not found");
      return;
    }
    rows = 0;
    char buf[1 << 16];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
      for (size_t i = 0; i < n; ++i) rows += buf[i] == '\n';
    pclose(p);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_RowsSince(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(app::rowsSince(f.db, f.since));
}
void BM_CountOnly(benchmark::State& state) {
  Fixture& f = fixture();
  auto rows = app::rowsSince(f.db, f.since);
  for (auto _ : state)
    benchmark::DoNotOptimize(app::stickyWork(app::countSpans(rows, 900, f.now), 900));
}
BENCHMARK(BM_RowsSince)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodaySeconds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryAndCountRows_CApi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryAndCountRows_Sqlite3Cli)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
