// todaySeconds over a day of 20,000 rows inside a database of 1,000,000,
// beside SQLite running rowsSince's query and counting the rows: in process
// through the C API, and as the sqlite3 command line.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>

#include "app/core/store/Database.hpp"
#include "app/core/store/Today.hpp"
#include "testing/TempDir.hpp"

namespace {

constexpr int kRows = 1'000'000;
constexpr int kToday = 20'000;
constexpr const char* kQuery =
    "SELECT ts, duration_ms, counted, coalesce(project_name,''), coalesce(site,''), "
    "coalesce(tool,'') FROM heartbeat WHERE ts >= ? ORDER BY ts;";

struct Fixture {
  vanto::testing::TempDir dir;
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

int64_t queryAndCountCApi(Fixture& f) {
  common::Stmt q(f.db.db(), kQuery);
  q.bind(1, f.since);
  int64_t rows = 0;
  while (q.step() == SQLITE_ROW) ++rows;
  return rows;
}

std::string sqlite3Command(Fixture& f) {
  std::string sql(kQuery);
  sql.replace(sql.find('?'), 1, std::to_string(f.since));
  return "sqlite3 -readonly '" + (f.dir / "vanto.db") + "' \"" + sql + "\"";
}

// Runs the sqlite3 command line and counts the lines it prints; -1 when it cannot run.
int64_t queryAndCountCli(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  int64_t rows = 0;
  char buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    for (size_t i = 0; i < n; ++i) rows += buf[i] == '\n';
  pclose(p);
  return rows;
}

// CPU seconds of this process and of its finished children.
double cpuSeconds() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    getrusage(who, &u);
    total +=
        u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

// Five rounds, each timing `reps` runs of todaySeconds and of both baselines
// back to back; the counters are the medians of the rounds' ratios, so load
// from other processes on the machine mostly cancels out.
void BM_RatiosMedianOfFiveRounds(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string command = sqlite3Command(f);
  constexpr int reps = 10;
  auto measure = [&](const std::function<void()>& fn) {
    auto wall0 = std::chrono::steady_clock::now();
    double cpu0 = cpuSeconds();
    for (int i = 0; i < reps; ++i) fn();
    return std::pair{
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count(),
        cpuSeconds() - cpu0};
  };
  std::vector<double> capiCpu, cliCpu, cliWall;
  for (auto _ : state) {
    for (int round = 0; round < 5; ++round) {
      auto today = measure([&] { benchmark::DoNotOptimize(app::todaySeconds(f.db, f.now)); });
      auto capi = measure([&] { benchmark::DoNotOptimize(queryAndCountCApi(f)); });
      auto cli = measure([&] { benchmark::DoNotOptimize(queryAndCountCli(command)); });
      capiCpu.push_back(today.second / capi.second);
      cliCpu.push_back(today.second / cli.second);
      cliWall.push_back(today.first / cli.first);
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["today_over_capi_cpu"] = median(capiCpu);
  state.counters["today_over_sqlite3_cpu"] = median(cliCpu);
  state.counters["today_over_sqlite3_wall"] = median(cliWall);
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
  for (auto _ : state) benchmark::DoNotOptimize(rows = queryAndCountCApi(f));
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_QueryAndCountRows_Sqlite3Cli(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string command = sqlite3Command(f);
  int64_t rows = 0;
  for (auto _ : state) rows = queryAndCountCli(command);
  if (rows < 0) state.SkipWithError("sqlite3 did not run");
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
    benchmark::DoNotOptimize(
        app::stickyWork(app::countSpans(rows, app::kIdleTimeout, f.now), app::kIdleTimeout));
}
BENCHMARK(BM_RatiosMedianOfFiveRounds)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowsSince)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodaySeconds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryAndCountRows_CApi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryAndCountRows_Sqlite3Cli)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
