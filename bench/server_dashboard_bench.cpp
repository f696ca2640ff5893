// The dashboard's week over an account of 1,000,000 rows, beside the bare SQL
// that reads the same rows (the store's own query, every column of every row
// read, nothing counted), on SQLite and on PostgreSQL. The rows are written
// straight into the database, one every 6 seconds up to the end of this week,
// so the week holds 100,800 of them whatever the day the benchmark runs on.
// Rounds run the page and the bare read back to back; the figures are the
// medians of the rounds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "common/Sqlite.hpp"
#include "server/Today.hpp"
#include "server/testing/PostgresServer.hpp"
#include "server/testing/ServerProcess.hpp"

namespace {

constexpr int kRows = 1'000'000;
constexpr int kSpacing = 6;
constexpr int kRounds = 5;

// The store's query, as SqliteStorage and PostgresStorage run it.
constexpr const char* kSqliteQuery =
    "SELECT time, duration_ms, counted, project, site, tool, entity, branch, agent_active,"
    " CASE WHEN agent_active = 1 AND duration_ms = 0 THEN body ELSE '' END"
    " FROM heartbeats WHERE user_id = ? AND time >= ? AND time < ? ORDER BY time, seq";
constexpr const char* kPostgresQuery =
    "SELECT time, duration_ms, counted, project, site, tool, entity, branch, agent_active,"
    " CASE WHEN agent_active = 1 AND duration_ms = 0 THEN body ELSE '' END"
    " FROM heartbeats WHERE user_id = $1 AND time >= $2 AND time < $3 ORDER BY time, seq";

// One row's columns as SQL expressions of i (0 .. kRows-1) and the week's end:
// a handful of applications, projects and branches, an agent now and then.
std::string rowSelect(const std::string& i, const std::string& concat, int64_t end) {
  auto pick = [&](const char* a, const char* b, const char* c, const char* d, int mod) {
    return "CASE " + i + " % " + std::to_string(mod) + " WHEN 0 THEN '" + a + "' WHEN 1 THEN '" +
           b + "' WHEN 2 THEN '" + c + "' ELSE '" + d + "' END";
  };
  return "SELECT 1, 1, 'bench-device', " + i + ", " + std::to_string(end) + " - (" +
         std::to_string(kRows) + " - " + i + ") * " + std::to_string(kSpacing) + ".0, 6000, 1, " +
         "CASE WHEN " + i + " % 10 = 0 THEN 1 ELSE 0 END, " +
         pick("Code", "Terminal", "Firefox", "Slack", 4) + ", " +
         pick("vanto", "zarn", "website", "", 7) + ", " + pick("main", "dev", "fix-42", "", 3) +
         ", CASE WHEN " + i + " % 9 = 0 THEN 'github.com' ELSE '' END, CASE WHEN " + i +
         " % 10 = 0 THEN 'claude' ELSE '' END, " + "'{\"id\":' " + concat + " " + i + " " + concat +
         " ',\"time\":0,\"duration_ms\":6000,\"counted\":true,\"agent_active\":false,"
         "\"entity\":\"Code\",\"type\":\"app\",\"app_id\":\"org.example.Code\","
         "\"title\":\"src/server/Report.cpp — vanto\",\"site\":\"\",\"site_url\":\"\","
         "\"tool\":\"\",\"project\":\"vanto\",\"repo\":\"/home/dev/src/vanto\","
         "\"branch\":\"main\"}'";
}

constexpr const char* kInsertInto =
    "INSERT INTO heartbeats(user_id, key_id, device, row_id, time, duration_ms, counted,"
    " agent_active, entity, project, branch, site, tool, body) ";

double seconds(const std::function<bool()>& f, bool* ok) {
  auto start = std::chrono::steady_clock::now();
  *ok = f() && *ok;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Figures {
  double pageMs = 0, sqlMs = 0, ratio = 0;
  size_t rows = 0;
};

// Rounds of the week page against `read`, which returns the rows it read.
bool measure(servertest::Browser& browser, const std::function<size_t()>& read, Figures* out,
             std::string* err) {
  std::vector<double> page, sql, ratio;
  bool ok = true;
  for (int r = 0; r <= kRounds; ++r) {
    double p = seconds(
        [&] {
          auto res = browser.get("/dashboard?view=week");
          return res && res->status == 200 && res->body.find(">vanto<") != std::string::npos;
        },
        &ok);
    double s = seconds([&] { return (out->rows = read()) > 0; }, &ok);
    if (!ok) {
      *err = "the page or the query failed";
      return false;
    }
    if (r == 0) continue;  // the first round warms the caches
    page.push_back(p * 1000);
    sql.push_back(s * 1000);
    ratio.push_back(p / s);
  }
  out->pageMs = median(page);
  out->sqlMs = median(sql);
  out->ratio = median(ratio);
  return true;
}

// A server on `args` with one signed-in account; the account's id.
bool signIn(servertest::ServerProcess& server, std::unique_ptr<servertest::Browser>* browser,
            std::string* err) {
  if (!server.ok()) {
    *err = server.error();
    return false;
  }
  *browser = std::make_unique<servertest::Browser>(server.port());
  if (servertest::signUpWithKey(**browser, "bench@example.com", "bench password 1").empty()) {
    *err = "could not sign up";
    return false;
  }
  return true;
}

void report(benchmark::State& state, const char* name, const Figures& f) {
  state.counters[std::string(name) + "_page_ms"] = f.pageMs;
  state.counters[std::string(name) + "_sql_ms"] = f.sqlMs;
  state.counters[std::string(name) + "_page_over_sql"] = f.ratio;
  state.counters["week_rows"] = static_cast<double>(f.rows);
}

std::vector<server::Day> week() {
  return server::localWeek("UTC", std::time(nullptr));
}

void BM_WeekOverAMillionRows_Sqlite(benchmark::State& state) {
  std::vector<server::Day> days = week();
  double from = static_cast<double>(days.front().start) - server::kLookBack;
  double to = static_cast<double>(days.back().end);
  servertest::ServerProcess server({"--quiet"});
  std::unique_ptr<servertest::Browser> browser;
  std::string err;
  if (!signIn(server, &browser, &err)) return state.SkipWithError(err.c_str());
  common::Db db;
  if (!db.open(server.dataDir() + "/vanto-server.sqlite3", SQLITE_OPEN_READWRITE, &err))
    return state.SkipWithError(err.c_str());
  sqlite3_busy_timeout(db.get(), 10000);
  std::string insert = std::string(kInsertInto) +
                       "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                       std::to_string(kRows - 1) + ") " + rowSelect("i", "||", days.back().end) +
                       " FROM n";
  if (!db.exec(insert, &err) || !db.exec("ANALYZE", &err)) return state.SkipWithError(err.c_str());
  Figures f;
  for (auto _ : state) {
    if (!measure(
            *browser,
            [&] {
              common::Stmt q(db, kSqliteQuery);
              q.bind(1, int64_t{1}).bind(2, from).bind(3, to);
              size_t n = 0, bytes = 0;
              while (q.step() == SQLITE_ROW) {
                ++n;
                bytes += static_cast<size_t>(q.real(0)) + q.int64(1) + q.int64(2) +
                         q.text(3).size() + q.text(4).size() + q.text(5).size() + q.text(6).size() +
                         q.text(7).size() + q.int64(8);
              }
              benchmark::DoNotOptimize(bytes);
              return n;
            },
            &f, &err))
      return state.SkipWithError(err.c_str());
  }
  report(state, "sqlite", f);
}

void BM_WeekOverAMillionRows_Postgres(benchmark::State& state) {
  std::vector<server::Day> days = week();
  std::string from = std::to_string(static_cast<double>(days.front().start) - server::kLookBack);
  std::string to = std::to_string(static_cast<double>(days.back().end));
  servertest::PostgresServer pg(true);
  std::string err;
  std::string database = pg.ok() ? pg.createDatabase(&err) : "";
  if (database.empty()) return state.SkipWithError((pg.error() + err).c_str());
  servertest::ServerProcess server({"--quiet", "--database", database});
  std::unique_ptr<servertest::Browser> browser;
  if (!signIn(server, &browser, &err)) return state.SkipWithError(err.c_str());
  PGconn* conn = PQconnectdb(database.c_str());
  std::string insert = std::string(kInsertInto) + rowSelect("i", "||", days.back().end) +
                       " FROM generate_series(0, " + std::to_string(kRows - 1) + ") AS g(i)";
  for (const std::string& sql : {insert, std::string("VACUUM ANALYZE heartbeats")}) {
    PGresult* r = PQexec(conn, sql.c_str());
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) err = PQresultErrorMessage(r);
    PQclear(r);
    if (!ok) {
      PQfinish(conn);
      return state.SkipWithError(err.c_str());
    }
  }
  Figures f;
  for (auto _ : state) {
    if (!measure(
            *browser,
            [&] {
              const char* params[] = {"1", from.c_str(), to.c_str()};
              PGresult* r =
                  PQexecParams(conn, kPostgresQuery, 3, nullptr, params, nullptr, nullptr, 0);
              size_t n = PQresultStatus(r) == PGRES_TUPLES_OK ? PQntuples(r) : 0, bytes = 0;
              for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < 10; ++c) bytes += PQgetlength(r, i, c) + *PQgetvalue(r, i, c);
              benchmark::DoNotOptimize(bytes);
              PQclear(r);
              return n;
            },
            &f, &err))
      return state.SkipWithError(err.c_str());
  }
  PQfinish(conn);
  report(state, "postgres", f);
}

}  // namespace

BENCHMARK(BM_WeekOverAMillionRows_Sqlite)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeekOverAMillionRows_Postgres)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
