// The dashboard's views (today, a past day's timeline, this week, a range of
// 366 days and one project's page over that range) over an
// account of 1,000,000 rows, each beside the bare SQL that reads the same rows
// (the store's own query, every column of every row read, nothing counted),
// on SQLite and on PostgreSQL. The rows are written straight into the
// database, one every 31.6 seconds through the 366 days that end with this
// week, so the range holds all of them, the week some 19,000 and today some
// 2,700: a row in five without a duration (it bridges to the next), one in
// twenty an agent's own event, a few uncounted.
// Rounds run a page and its bare read back to back; the figures are the
// medians of the rounds' ratios, with the lowest and highest as the spread.
// Then fourteen range pages are asked for at once, and another account's
// upload is timed while they are built.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/Sqlite.hpp"
#include "server/Today.hpp"
#include "testing/PostgresServer.hpp"
#include "testing/ServerProcess.hpp"

namespace {

constexpr int kRows = 1'000'000;
constexpr int kRangeDays = 366;
constexpr int kPagesAtOnce = 14;

// The store's query, as SqliteStorage and PostgresStorage run it.
constexpr const char* kSqliteQuery =
    "SELECT time, duration_ms, counted, project, site, tool, entity, branch, agent_active,"
    " CASE WHEN agent_active = 1 AND duration_ms = 0 THEN body ELSE '' END"
    " FROM heartbeats WHERE user_id = ? AND time >= ? AND time < ? ORDER BY time, seq";
constexpr const char* kPostgresQuery =
    "SELECT time, duration_ms, counted, project, site, tool, entity, branch, agent_active,"
    " CASE WHEN agent_active = 1 AND duration_ms = 0 THEN body ELSE '' END"
    " FROM heartbeats WHERE user_id = $1 AND time >= $2 AND time < $3 ORDER BY time, seq";

struct View {
  const char* name;
  std::string path;
  std::vector<server::Day> days;
  int rounds;
};

// Today, yesterday, this week, the 366 days that end with this week and a
// project over them, in UTC.
std::vector<View> views() {
  auto now = static_cast<int64_t>(std::time(nullptr));
  std::vector<server::Day> week = server::localWeek("UTC", now);
  auto last = *server::parseDate(week.back().date);
  int64_t first = server::dayNumber(last) - (kRangeDays - 1);
  server::Date from = server::dateOfNumber(first);
  std::vector<server::Day> range = server::localDays("UTC", from, last);
  server::Day yesterday = server::localDay("UTC", now - 86400);
  std::string rangeQuery = "from=" + server::dateText(from) + "&to=" + week.back().date;
  return {
      {"today", "/dashboard?view=today", {server::localDay("UTC", now)}, 15},
      // A day's timeline: every stretch of the day drawn.
      {"day", "/dashboard?view=day&date=" + yesterday.date, {yesterday}, 15},
      {"week", "/dashboard?view=week", week, 15},
      // One project's page over the whole range: its share of every row.
      {"project", "/dashboard/project?name=vanto&" + rangeQuery, range, 5},
      // Last: the pages asked for all at once under load.
      {"range", "/dashboard?view=range&from=" + server::dateText(from) + "&to=" + week.back().date,
       range, 5}};
}

// One row's columns as SQL expressions of i (0 .. kRows-1), spread evenly
// over [start, end): a handful of applications, projects and branches.
std::string rowSelect(const std::string& i, const std::string& concat, int64_t start, int64_t end) {
  auto pick = [&](const char* a, const char* b, const char* c, const char* d, int mod) {
    return "CASE " + i + " % " + std::to_string(mod) + " WHEN 0 THEN '" + a + "' WHEN 1 THEN '" +
           b + "' WHEN 2 THEN '" + c + "' ELSE '" + d + "' END";
  };
  std::string spacing = std::to_string(static_cast<double>(end - start) / kRows);
  std::string event = "(" + i + " % 20 = 0)";
  return "SELECT 1, 1, 'bench-device', " + i + ", " + std::to_string(start) + " + " + i + " * " +
         spacing + ", CASE WHEN " + i + " % 5 = 0 THEN 0 ELSE 20000 END, CASE WHEN " + i +
         " % 50 = 49 THEN 0 ELSE 1 END, CASE WHEN " + i + " % 10 = 0 THEN 1 ELSE 0 END, " +
         pick("Code", "Terminal", "Firefox", "Slack", 4) + ", " +
         pick("vanto", "zarn", "website", "", 7) + ", " + pick("main", "dev", "fix-42", "", 3) +
         ", CASE WHEN " + i + " % 9 = 0 THEN 'github.com' ELSE '' END, CASE WHEN " + i +
         " % 10 = 0 THEN 'claude' ELSE '' END, CASE WHEN " + event + " THEN '{\"id\":' " + concat +
         " " + i + " " + concat +
         " ',\"app_id\":\"\",\"tool\":\"claude\",\"repo\":\"/home/dev/src/vanto\","
         "\"title\":\"/home/dev/src/vanto/src/f' " +
         concat + " (" + i + " % 40) " + concat + " '.cpp\"}' ELSE '{\"id\":' " + concat + " " + i +
         " " + concat +
         " ',\"time\":0,\"duration_ms\":20000,\"counted\":true,\"agent_active\":false,"
         "\"entity\":\"Code\",\"type\":\"app\",\"app_id\":\"org.example.Code\","
         "\"title\":\"src/server/Report.cpp — vanto\",\"site\":\"\",\"site_url\":\"\","
         "\"tool\":\"\",\"project\":\"vanto\",\"repo\":\"/home/dev/src/vanto\","
         "\"branch\":\"main\"}' END";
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

// Reads the view's rows with the bare query; the number read.
using BareRead = std::function<size_t(double from, double to)>;

// Rounds of one view's page against the bare read of its rows.
bool measure(benchmark::State& state, const std::string& key, vanto::testing::Browser& browser,
             const View& view, const BareRead& read, std::string* err) {
  double from = static_cast<double>(view.days.front().start) - server::kLookBack;
  double to = static_cast<double>(view.days.back().end);
  std::vector<double> page, sql, ratio;
  size_t rows = 0;
  bool ok = true;
  for (int r = 0; r <= view.rounds; ++r) {
    double p = seconds(
        [&] {
          auto res = browser.get(view.path);
          return res && res->status == 200 && res->body.find(">vanto<") != std::string::npos;
        },
        &ok);
    double s = seconds([&] { return (rows = read(from, to)) > 0; }, &ok);
    if (!ok) {
      *err = std::string("the ") + view.name + " page or its query failed";
      return false;
    }
    if (r == 0) continue;  // the first round warms the caches
    page.push_back(p * 1000);
    sql.push_back(s * 1000);
    ratio.push_back(p / s);
  }
  std::string name = key + "_" + view.name;
  state.counters[name + "_page_ms"] = median(page);
  state.counters[name + "_sql_ms"] = median(sql);
  state.counters[name + "_page_over_sql"] = median(ratio);
  state.counters[name + "_page_over_sql_min"] = *std::min_element(ratio.begin(), ratio.end());
  state.counters[name + "_page_over_sql_max"] = *std::max_element(ratio.begin(), ratio.end());
  state.counters[name + "_rows"] = static_cast<double>(rows);
  return true;
}

// Kilobytes of the largest resident set the process has had.
double peakRssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6));
  return 0;
}

// Fourteen range pages asked for at once, and another account's upload timed
// while they are under way.
void underLoad(benchmark::State& state, const std::string& key,
               vanto::testing::ServerProcess& server, const vanto::testing::Browser& owner,
               const View& range, const std::string& otherKey) {
  std::atomic<int> built{0}, refused{0}, started{0};
  std::vector<std::thread> pages;
  for (int i = 0; i < kPagesAtOnce; ++i)
    pages.emplace_back([&] {
      vanto::testing::Browser b(server.port());
      b.setReadTimeout(300);
      b.cookies = owner.cookies;
      ++started;
      auto res = b.get(range.path);
      if (res && res->status == 200) ++built;
      if (res && res->status == 503) ++refused;
    });
  while (started < kPagesAtOnce) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the pages reach the server
  httplib::Client api("127.0.0.1", server.port());
  api.set_read_timeout(300, 0);
  httplib::Headers headers = {{"Authorization", vanto::testing::basicAuth(otherKey)},
                              {"X-Device-Id", "other-device"}};
  std::string row =
      "[{\"id\":1,\"time\":" + std::to_string(std::time(nullptr)) +
      ",\"duration_ms\":60000,\"counted\":true,\"agent_active\":false,\"entity\":\"Code\","
      "\"type\":\"app\",\"app_id\":\"code\",\"title\":\"x\",\"site\":\"\",\"site_url\":\"\","
      "\"tool\":\"\",\"project\":\"p\",\"repo\":\"\",\"branch\":\"main\"}]";
  bool ok = true;
  double upload = seconds(
      [&] {
        auto res =
            api.Post("/api/v1/users/current/heartbeats.bulk", headers, row, "application/json");
        return res && res->status == 202;
      },
      &ok);
  for (std::thread& t : pages) t.join();
  state.counters[key + "_upload_beside_pages_ms"] = ok ? upload * 1000 : -1;
  state.counters[key + "_pages_built"] = built.load();
  state.counters[key + "_pages_refused"] = refused.load();
  state.counters[key + "_server_peak_rss_mb"] = peakRssKb(server.pid()) / 1024;
}

// A server on `args` with one signed-in account holding the rows (id 1) and
// another with a key for the upload beside the pages.
bool signIn(vanto::testing::ServerProcess& server,
            std::unique_ptr<vanto::testing::Browser>* browser, std::string* otherKey,
            std::string* err) {
  if (!server.ok()) {
    *err = server.error();
    return false;
  }
  *browser = std::make_unique<vanto::testing::Browser>(server.port());
  (*browser)->setReadTimeout(300);  // a slow page is measured, not cut off
  vanto::testing::Browser other(server.port());
  if (vanto::testing::signUpWithKey(**browser, "bench@example.com", "bench password 1").empty() ||
      (*otherKey = vanto::testing::signUpWithKey(other, "other@example.com", "bench password 2"))
          .empty()) {
    *err = "could not sign up";
    return false;
  }
  return true;
}

void run(benchmark::State& state, const std::string& key, vanto::testing::ServerProcess& server,
         vanto::testing::Browser& browser, const std::string& otherKey, const BareRead& read) {
  std::string err;
  for (auto _ : state) {
    for (const View& v : views())
      if (!measure(state, key, browser, v, read, &err)) return state.SkipWithError(err.c_str());
    underLoad(state, key, server, browser, views().back(), otherKey);
  }
}

void BM_DashboardOverAMillionRows_Sqlite(benchmark::State& state) {
  const std::vector<server::Day> range = views().back().days;
  vanto::testing::ServerProcess server({"--quiet"});
  std::unique_ptr<vanto::testing::Browser> browser;
  std::string otherKey, err;
  if (!signIn(server, &browser, &otherKey, &err)) return state.SkipWithError(err.c_str());
  common::Db db;
  if (!db.open(server.dataDir() + "/vanto-server.sqlite3", SQLITE_OPEN_READWRITE, &err))
    return state.SkipWithError(err.c_str());
  sqlite3_busy_timeout(db.get(), 10000);
  std::string insert = std::string(kInsertInto) +
                       "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                       std::to_string(kRows - 1) + ") " +
                       rowSelect("i", "||", range.front().start, range.back().end) + " FROM n";
  if (!db.exec(insert, &err) || !db.exec("ANALYZE", &err)) return state.SkipWithError(err.c_str());
  run(state, "sqlite", server, *browser, otherKey, [&](double from, double to) {
    common::Stmt q(db, kSqliteQuery);
    q.bind(1, int64_t{1}).bind(2, from).bind(3, to);
    size_t n = 0, bytes = 0;
    while (q.step() == SQLITE_ROW) {
      ++n;
      bytes += static_cast<size_t>(q.real(0)) + q.int64(1) + q.int64(2) + q.text(3).size() +
               q.text(4).size() + q.text(5).size() + q.text(6).size() + q.text(7).size() +
               q.int64(8) + q.text(9).size();
    }
    benchmark::DoNotOptimize(bytes);
    return n;
  });
}

void BM_DashboardOverAMillionRows_Postgres(benchmark::State& state) {
  const std::vector<server::Day> range = views().back().days;
  vanto::testing::PostgresServer pg(true);
  std::string err;
  std::string database = pg.ok() ? pg.createDatabase(&err) : "";
  if (database.empty()) return state.SkipWithError((pg.error() + err).c_str());
  vanto::testing::ServerProcess server({"--quiet", "--database", database});
  std::unique_ptr<vanto::testing::Browser> browser;
  std::string otherKey;
  if (!signIn(server, &browser, &otherKey, &err)) return state.SkipWithError(err.c_str());
  PGconn* conn = PQconnectdb(database.c_str());
  std::string insert = std::string(kInsertInto) +
                       rowSelect("i", "||", range.front().start, range.back().end) +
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
  run(state, "postgres", server, *browser, otherKey, [&](double from, double to) {
    std::string a = std::to_string(from), b = std::to_string(to);
    const char* params[] = {"1", a.c_str(), b.c_str()};
    PGresult* r = PQexecParams(conn, kPostgresQuery, 3, nullptr, params, nullptr, nullptr, 0);
    size_t n = PQresultStatus(r) == PGRES_TUPLES_OK ? PQntuples(r) : 0, bytes = 0;
    for (size_t i = 0; i < n; ++i)
      for (int c = 0; c < 10; ++c) bytes += PQgetlength(r, i, c) + *PQgetvalue(r, i, c);
    benchmark::DoNotOptimize(bytes);
    PQclear(r);
    return n;
  });
  PQfinish(conn);
}

}  // namespace

BENCHMARK(BM_DashboardOverAMillionRows_Sqlite)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DashboardOverAMillionRows_Postgres)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
