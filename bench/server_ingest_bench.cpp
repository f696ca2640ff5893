// Sustained bulk uploads into vanto-server: 20 clients at once, each posting
// 500-row batches over its own connection, into the embedded SQLite store and
// into PostgreSQL (a real one started here, with a server's disk settings).
// Each is set beside what its database takes without HTTP, in the same round:
// the store called in this process for SQLite, COPY from 20 connections into
// the same table for PostgreSQL. Rounds alternate between all of them on
// fresh stores, so the machine's load drifts over all alike; the figures are
// the rounds' medians, with the lowest and highest ratio for the spread.
// VANTO_BENCH_BASELINE_SERVER names another vanto-server binary (an older
// build) to run the same HTTP rounds against, side by side.

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/PostgresStorage.hpp"
#include "server/SqliteStorage.hpp"
#include "testing/PostgresServer.hpp"
#include "testing/ServerProcess.hpp"

namespace {

constexpr int kClients = 20;
// Long enough that the start and the end, when fewer clients are at work, weigh little.
constexpr int kBatchesPerClient = 60;
constexpr int kRowsPerBatch = 500;
constexpr int kRounds = 5;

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

// Starts the clock once every client has said it is ready, lets them go at
// once, and the seconds until the last has ended.
double together(std::vector<std::thread>& clients, std::atomic<int>& ready, std::atomic<bool>& go) {
  while (ready < static_cast<int>(clients.size())) std::this_thread::yield();
  auto start = std::chrono::steady_clock::now();
  go = true;
  for (auto& t : clients) t.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Rows per second from all clients into one server, or a negative number
// with `err` when an upload was not taken whole.
double ingest(const vanto::testing::ServerProcess& server, const std::string& key,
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
      // As curl does, which both programs upload with: the body does not wait for
      // the ACK of the head.
      client.set_tcp_nodelay(true);
      client.set_read_timeout(120);
      client.set_write_timeout(120);
      httplib::Headers headers = {{"Authorization", vanto::testing::basicAuth(key)},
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
  double secs = together(clients, ready, go);
  if (failures > 0) {
    *err = std::to_string(failures) + " uploads failed, the first: " + firstFailure;
    return -1;
  }
  return kClients * kBatchesPerClient * kRowsPerBatch / secs;
}

// SQLite's write-ahead log beside the server's database: the largest it
// grew to during a round, and what is left of it once the uploads pause.
struct LogSizes {
  double peakMb = 0;
  double idleMb = 0;
};

double fileMb(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<double>(size) / (1 << 20);
}

// A fresh server on `args`, an account with a key, and the upload.
double round(std::vector<std::string> args, const std::vector<std::vector<std::string>>& bodies,
             std::atomic<int>& retries, std::string* err, const std::string& program = "",
             LogSizes* log = nullptr) {
  args.push_back("--quiet");
  vanto::testing::ServerProcess server(args, program);
  if (!server.ok()) {
    *err = server.error();
    return -1;
  }
  vanto::testing::Browser browser(server.port());
  std::string key = vanto::testing::signUpWithKey(browser, "bench@example.com", "bench password 1");
  if (key.empty()) {
    *err = "could not sign up";
    return -1;
  }
  const std::string wal = server.dataDir() + "/vanto-server.sqlite3-wal";
  std::atomic<bool> uploading{true};
  std::thread watcher([&] {
    while (log && uploading) {
      log->peakMb = std::max(log->peakMb, fileMb(wal));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  double rate = ingest(server, key, bodies, retries, err);
  uploading = false;
  watcher.join();
  if (log) {
    // A pause of a few seconds, as between two bursts of uploads.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    log->idleMb = fileMb(wal);
  }
  std::fprintf(stderr, "%s%s over HTTP: %.0f rows/s %s\n", program.empty() ? "" : "baseline ",
               args.size() > 1 ? "postgres" : "sqlite", rate, rate < 0 ? err->c_str() : "");
  if (log)
    std::fprintf(stderr, "  log: peak %.0f MB, %.0f MB after a pause\n", log->peakMb, log->idleMb);
  return rate;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double lowest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

double highest(const std::vector<double>& v) {
  return *std::max_element(v.begin(), v.end());
}

// Every body read as the server reads it, before any clock starts.
std::vector<server::Batch> parsedBatches(const std::vector<std::vector<std::string>>& bodies) {
  std::vector<server::Batch> batches;
  for (const auto& client : bodies)
    for (const std::string& body : client) {
      batches.emplace_back();
      server::readBatch(body, kRowsPerBatch, &batches.back());
    }
  return batches;
}

// Rows per second into a fresh SQLite store called from one thread of this
// process, batch after batch: what the store takes with no HTTP around it.
double inProcessSqlite(const std::vector<server::Batch>& batches, std::string* err) {
  vanto::testing::TempDir dir;
  server::SqliteStorage store;
  int64_t user = 0;
  if (!store.open(dir / "server.sqlite3", err) ||
      store.createUser("bench@example.com", "", &user) != server::Outcome::ok ||
      !store.addKey(user, "hash", "HINT", 0))
    return -1;
  server::Caller caller = *store.callerByKey("hash");
  auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < batches.size(); ++i) {
    server::Ingested got;
    if (!store.ingest(caller, "device-" + std::to_string(i / kBatchesPerClient), batches[i], &got,
                      err))
      return -1;
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double rate = batches.size() * kRowsPerBatch / secs;
  std::fprintf(stderr, "sqlite in process: %.0f rows/s\n", rate);
  return rate;
}

std::string csvField(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\0') break;  // as the store does: PostgreSQL's text ends there
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

// Each batch as the CSV that COPY reads, for one account's key on its client's device.
std::vector<std::string> copyBodies(const std::vector<server::Batch>& batches, int64_t user,
                                    int64_t key) {
  std::vector<std::string> out;
  for (size_t i = 0; i < batches.size(); ++i) {
    std::string csv;
    const std::string device = "device-" + std::to_string(i / kBatchesPerClient);
    for (const server::Heartbeat& h : batches[i].rows) {
      char time[32];
      std::snprintf(time, sizeof time, "%.17g", h.time);
      csv += std::to_string(user) + "," + std::to_string(key) + "," + device + "," +
             std::to_string(h.id) + "," + time + "," + std::to_string(h.durationMs) + "," +
             (h.counted ? "1" : "0") + "," + (h.agentActive ? "1" : "0") + "," +
             csvField(h.entity) + "," + csvField(h.project) + "," + csvField(h.branch) + "," +
             csvField(h.site) + "," + csvField(h.tool) + "," + csvField(h.body) + "\n";
    }
    out.push_back(std::move(csv));
  }
  return out;
}

// Rows per second that COPY puts into a fresh database's heartbeats table
// from 20 connections at once, one COPY per batch: the most PostgreSQL takes
// of these rows, with the server's schema and indexes.
double copyIntoPostgres(vanto::testing::PostgresServer& pg,
                        const std::vector<server::Batch>& batches, std::string* err) {
  std::string uri = pg.createDatabase(err);
  if (uri.empty()) return -1;
  int64_t user = 0, key = 0;
  {
    server::PostgresStorage store;
    if (!store.open(uri, err) ||
        store.createUser("bench@example.com", "", &user) != server::Outcome::ok ||
        !store.addKey(user, "hash", "HINT", 0)) {
      if (err->empty()) *err = "could not make the account";
      return -1;
    }
    key = store.callerByKey("hash")->keyId;
  }
  const std::vector<std::string> csv = copyBodies(batches, user, key);
  std::atomic<int> failures{0}, ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      PGconn* conn = PQconnectdb(uri.c_str());
      ++ready;
      while (!go) std::this_thread::yield();
      for (int b = 0; b < kBatchesPerClient; ++b) {
        const std::string& data = csv[c * kBatchesPerClient + b];
        PGresult* r = PQexec(conn,
                             "COPY heartbeats(user_id, key_id, device, row_id, time, duration_ms,"
                             " counted, agent_active, entity, project, branch, site, tool, body)"
                             " FROM STDIN (FORMAT csv)");
        bool ok = PQresultStatus(r) == PGRES_COPY_IN;
        PQclear(r);
        ok = ok && PQputCopyData(conn, data.data(), static_cast<int>(data.size())) == 1 &&
             PQputCopyEnd(conn, nullptr) == 1;
        r = PQgetResult(conn);
        ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        while ((r = PQgetResult(conn)) != nullptr) PQclear(r);
        if (!ok) ++failures;
      }
      PQfinish(conn);
    });
  double secs = together(clients, ready, go);
  if (failures > 0) {
    *err = std::to_string(failures) + " COPY commands failed";
    return -1;
  }
  double rate = batches.size() * kRowsPerBatch / secs;
  std::fprintf(stderr, "postgres COPY: %.0f rows/s\n", rate);
  return rate;
}

void BM_Ingest500RowBatchesFrom20Clients(benchmark::State& state) {
  static const auto bodies = makeBodies();
  static const auto batches = parsedBatches(bodies);
  vanto::testing::PostgresServer pg(true);
  if (!pg.ok()) return state.SkipWithError(pg.error().c_str());
  const char* baselineServer = std::getenv("VANTO_BENCH_BASELINE_SERVER");
  const std::string baseline = baselineServer ? baselineServer : "";
  std::vector<double> sqlite, postgres, ratio, inProcess, copy, sqliteOverStore, postgresOverCopy,
      baseSqlite, basePostgres, logPeak, logIdle, baseLogPeak, baseOverNew;
  std::atomic<int> retries{0};
  for (auto _ : state) {
    // VANTO_BENCH_ROUNDS=1 for a quick look, e.g. under perf.
    const char* rounds = std::getenv("VANTO_BENCH_ROUNDS");
    for (int r = 0; r < (rounds ? std::atoi(rounds) : kRounds); ++r) {
      std::string err;
      LogSizes sizes;
      double s = round({}, bodies, retries, &err, "", &sizes);
      logPeak.push_back(sizes.peakMb);
      logIdle.push_back(sizes.idleMb);
      double store = s < 0 ? -1 : inProcessSqlite(batches, &err);
      std::string database = store < 0 ? "" : pg.createDatabase(&err);
      double p = database.empty() ? -1 : round({"--database", database}, bodies, retries, &err);
      double c = p < 0 ? -1 : copyIntoPostgres(pg, batches, &err);
      if (c < 0) return state.SkipWithError(err.c_str());
      sqlite.push_back(s);
      postgres.push_back(p);
      ratio.push_back(p / s);
      inProcess.push_back(store);
      copy.push_back(c);
      sqliteOverStore.push_back(s / store);
      postgresOverCopy.push_back(p / c);
      if (!baseline.empty()) {
        LogSizes baseSizes;
        double bs = round({}, bodies, retries, &err, baseline, &baseSizes);
        baseLogPeak.push_back(baseSizes.peakMb);
        baseOverNew.push_back(s / bs);
        database = bs < 0 ? "" : pg.createDatabase(&err);
        double bp = database.empty()
                        ? -1
                        : round({"--database", database}, bodies, retries, &err, baseline);
        if (bp < 0) return state.SkipWithError(("baseline: " + err).c_str());
        baseSqlite.push_back(bs / store);
        basePostgres.push_back(bp / c);
      }
    }
  }
  state.counters["sqlite_rows_per_s"] = median(sqlite);
  state.counters["postgres_rows_per_s"] = median(postgres);
  state.counters["postgres_over_sqlite"] = median(ratio);
  state.counters["sqlite_in_process_rows_per_s"] = median(inProcess);
  state.counters["postgres_copy_rows_per_s"] = median(copy);
  state.counters["sqlite_over_in_process"] = median(sqliteOverStore);
  state.counters["sqlite_over_in_process_low"] = lowest(sqliteOverStore);
  state.counters["sqlite_over_in_process_high"] = highest(sqliteOverStore);
  state.counters["postgres_over_copy"] = median(postgresOverCopy);
  state.counters["postgres_over_copy_low"] = lowest(postgresOverCopy);
  state.counters["postgres_over_copy_high"] = highest(postgresOverCopy);
  state.counters["sqlite_log_peak_mb"] = highest(logPeak);
  state.counters["sqlite_log_after_pause_mb"] = highest(logIdle);
  if (!baseline.empty()) {
    state.counters["baseline_sqlite_log_peak_mb"] = highest(baseLogPeak);
    state.counters["sqlite_over_baseline_server"] = median(baseOverNew);
    state.counters["sqlite_over_baseline_server_low"] = lowest(baseOverNew);
    state.counters["sqlite_over_baseline_server_high"] = highest(baseOverNew);
    state.counters["baseline_sqlite_over_in_process"] = median(baseSqlite);
    state.counters["baseline_postgres_over_copy"] = median(basePostgres);
  }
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
  vanto::testing::TempDir dir;
  server::SqliteStorage store;
  std::string err;
  int64_t user = 0;
  if (!store.open(dir / "server.sqlite3", &err) ||
      store.createUser("bench@example.com", "", &user) != server::Outcome::ok ||
      !store.addKey(user, "hash", "HINT", 0))
    return state.SkipWithError(err.c_str());
  server::Caller caller = *store.callerByKey("hash");
  const std::vector<server::Batch> batches = parsedBatches(bodies);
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
// The writer's thread does the work: real time, not the caller's CPU.
BENCHMARK(BM_StoreOneBatchInSqlite)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();
BENCHMARK(BM_Ingest500RowBatchesFrom20Clients)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
