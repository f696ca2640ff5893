// Sustained bulk uploads into vanto-server: 20 clients at once, each posting
// 500-row batches over its own connection, into the embedded SQLite store and
// into PostgreSQL (a real one started here, with a server's disk settings).
// Rounds alternate between the two on fresh stores, so the machine's load
// drifts over both alike; the figures are the rounds' medians.

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/SqliteStorage.hpp"
#include "server/testing/PostgresServer.hpp"
#include "server/testing/ServerProcess.hpp"

namespace {

constexpr int kClients = 20;
constexpr int kBatchesPerClient = 30;
constexpr int kRowsPerBatch = 500;
constexpr int kRounds = 3;

// The bodies, made before the clock starts: client c's batch b holds ids
// c * 1,000,000 + b * 500 + i + 1, so no row is a duplicate (ids start at 1).
std::vector<std::vector<std::string>> makeBodies() {
  const char* apps[] = {"Code", "Terminal", "Firefox", "Slack"};
  const char* projects[] = {"vanto", "zarn", "website", ""};
  std::vector<std::vector<std::string>> bodies(kClients);
  for (int c = 0; c < kClients; ++c)
    for (int b = 0; b < kBatchesPerClient; ++b) {
      nlohmann::json rows = nlohmann::json::array();
      for (int i = 0; i < kRowsPerBatch; ++i) {
        int64_t id = int64_t(c) * 1'000'000 + b * kRowsPerBatch + i + 1;
        rows.push_back({{"id", id},
                        {"time", 1700000000.0 + id * 2.5},
                        {"duration_ms", 2000 + i % 7 * 1000},
                        {"counted", true},
                        {"agent_active", i % 5 == 0},
                        {"entity", apps[i % 4]},
                        {"type", "app"},
                        {"app_id", std::string("org.example.") + apps[i % 4]},
                        {"title", "src/server/PostgresStorage.cpp — vanto " + std::to_string(i)},
                        {"site", ""},
                        {"site_url", ""},
                        {"tool", i % 5 == 0 ? "claude" : ""},
                        {"project", projects[i % 4]},
                        {"repo", "/home/dev/src/vanto"},
                        {"branch", "main"}});
      }
      bodies[c].push_back(rows.dump());
    }
  return bodies;
}

// Rows per second from all clients into one server, or a negative number
// with `err` when an upload was not taken whole.
double ingest(const servertest::ServerProcess& server, const std::string& key,
              const std::vector<std::vector<std::string>>& bodies, std::atomic<int>& retries,
              std::string* err) {
  std::atomic<int> failures{0};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::string firstFailure;
  std::mutex mu;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", server.port());
      client.set_keep_alive(true);
      client.set_read_timeout(120);
      client.set_write_timeout(120);
      httplib::Headers headers = {{"Authorization", servertest::basicAuth(key)},
                                  {"X-Device-Id", "device-" + std::to_string(c)}};
      ++ready;
      while (!go) std::this_thread::yield();
      for (const std::string& body : bodies[c]) {
        // A connection that drops without an answer is tried again, as the
        // programs' uploaders do; the rows it may have stored come back as
        // duplicates then, and count as delivered.
        for (int attempt = 0;; ++attempt) {
          auto res = client.Post("/api/v1/users/current/heartbeats.bulk", headers, body,
                                 "application/json");
          if (!res && attempt < 3) {
            ++retries;
            continue;
          }
          nlohmann::json answer =
              res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
          if (!res || res->status != 202 || !answer.is_object() ||
              answer.value("accepted", 0) + answer.value("duplicates", 0) != kRowsPerBatch ||
              (attempt == 0 && answer.value("accepted", 0) != kRowsPerBatch)) {
            std::lock_guard lock(mu);
            if (firstFailure.empty())
              firstFailure = res ? std::to_string(res->status) + " " + res->body.substr(0, 200)
                                 : httplib::to_string(res.error());
            ++failures;
          }
          break;
        }
      }
    });
  while (ready < kClients) std::this_thread::yield();
  auto start = std::chrono::steady_clock::now();
  go = true;
  for (auto& t : clients) t.join();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (failures > 0) {
    *err = std::to_string(failures) + " uploads failed, the first: " + firstFailure;
    return -1;
  }
  return kClients * kBatchesPerClient * kRowsPerBatch / secs;
}

// A fresh server on `args`, an account with a key, and the upload.
double round(std::vector<std::string> args, const std::vector<std::vector<std::string>>& bodies,
             std::atomic<int>& retries, std::string* err) {
  args.push_back("--quiet");
  servertest::ServerProcess server(args);
  if (!server.ok()) {
    *err = server.error();
    return -1;
  }
  servertest::Browser browser(server.port());
  std::string key = servertest::signUpWithKey(browser, "bench@example.com", "bench password 1");
  if (key.empty()) {
    *err = "could not sign up";
    return -1;
  }
  double rate = ingest(server, key, bodies, retries, err);
  std::fprintf(stderr, "%s: %.0f rows/s %s\n", args.size() > 1 ? "postgres" : "sqlite", rate,
               rate < 0 ? err->c_str() : "");
  return rate;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_Ingest500RowBatchesFrom20Clients(benchmark::State& state) {
  static const auto bodies = makeBodies();
  servertest::PostgresServer pg(true);
  if (!pg.ok()) return state.SkipWithError(pg.error().c_str());
  std::vector<double> sqlite, postgres, ratio;
  std::atomic<int> retries{0};
  for (auto _ : state) {
    // VANTO_BENCH_ROUNDS=1 for a quick look, e.g. under perf.
    const char* rounds = std::getenv("VANTO_BENCH_ROUNDS");
    for (int r = 0; r < (rounds ? std::atoi(rounds) : kRounds); ++r) {
      std::string err;
      double s = round({}, bodies, retries, &err);
      std::string database = s < 0 ? "" : pg.createDatabase(&err);
      double p = database.empty() ? -1 : round({"--database", database}, bodies, retries, &err);
      if (s < 0 || p < 0) return state.SkipWithError(err.c_str());
      sqlite.push_back(s);
      postgres.push_back(p);
      ratio.push_back(p / s);
    }
  }
  state.counters["sqlite_rows_per_s"] = median(sqlite);
  state.counters["postgres_rows_per_s"] = median(postgres);
  state.counters["postgres_over_sqlite"] = median(ratio);
  state.counters["uploads_sent_again"] = retries.load();
  state.counters["rows_per_round"] = kClients * kBatchesPerClient * kRowsPerBatch;
  // The machine is shared: how busy it was says how far the figures stand from an idle one.
  double load = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  state.counters["load_average_1min"] = load;
}

// The parts of one upload inside the server: reading the body (on the
// handler's thread) and storing the rows (one at a time on SQLite, which
// bounds the rate of all clients together).
void BM_ReadOneBatch(benchmark::State& state) {
  static const auto bodies = makeBodies();
  for (auto _ : state) {
    server::Batch batch;
    server::readBatch(bodies[0][0], kRowsPerBatch, &batch);
    benchmark::DoNotOptimize(batch);
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(kRowsPerBatch, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_StoreOneBatchInSqlite(benchmark::State& state) {
  static const auto bodies = makeBodies();
  common::testing::TempDir dir;
  server::SqliteStorage store;
  std::string err;
  int64_t user = 0;
  if (!store.open(dir / "server.sqlite3", &err) ||
      store.createUser("bench@example.com", "", &user) != server::Outcome::ok ||
      !store.addKey(user, "hash", "HINT", 0))
    return state.SkipWithError(err.c_str());
  server::Caller caller = *store.callerByKey("hash");
  std::vector<server::Batch> batches;
  for (const auto& client : bodies)
    for (const std::string& body : client) {
      batches.emplace_back();
      server::readBatch(body, kRowsPerBatch, &batches.back());
    }
  size_t next = 0;
  for (auto _ : state) {
    server::Ingested got;
    if (next == batches.size()) return state.SkipWithError("out of batches");
    store.ingest(caller, "device", batches[next++], &got, &err);
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(kRowsPerBatch, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_ReadOneBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreOneBatchInSqlite)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_Ingest500RowBatchesFrom20Clients)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
