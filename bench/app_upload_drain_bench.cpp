// Draining a backlog of 100,000 rows into vanto-devserver with back-to-back
// full batches: the engine end to end (rows/s), then the same work split into
// its parts to show where the time goes — reading the batch and building its
// objects, encoding the body, the HTTP round trip (the server's ingest
// included), and marking the rows.

#include <benchmark/benchmark.h>

#include <chrono>

#include "app/core/account/HttpClient.hpp"
#include "app/core/account/Keys.hpp"
#include "app/core/account/Uploader.hpp"
#include "app/core/testing/LogCapture.hpp"
#include "app/core/testing/ManualScheduler.hpp"
#include "app/core/testing/MemorySettingsStore.hpp"
#include "testing/DevServer.hpp"
#include "testing/TempDir.hpp"

namespace {

constexpr int kBacklog = 100'000;
using Clock = std::chrono::steady_clock;

class HostPlatform : public app::Platform {
 public:
  std::string homeDirectory() override { return "/nonexistent"; }
  bool accessibilityTrusted() override { return true; }
  std::string hostName() override { return "bench"; }
};

struct Setup {
  vanto::testing::DevServer server{{"--quiet"}};
  vanto::testing::TempDir dir;
  app::AppPaths paths = app::AppPaths::resolve(dir.path().c_str(), "/nonexistent");
  app::Database db;
  app::testing::MemorySettingsStore settings;
  app::testing::ManualClock clock;
  app::testing::ManualScheduler scheduler{clock};
  app::CurlHttpClient http{scheduler};
  HostPlatform platform;
  app::Account account{paths, settings, platform, http, {}};
  app::Uploader uploader{
      db, paths, settings, platform, clock, scheduler, http, account, app::Uploader::Hooks{}};

  Setup() {
    db.dbOpen(paths.dataDir, paths.dbPath);
    settings.setValue("serverURL", server.url());
    app::storeKey(paths, vanto::testing::DevServer::kKey);
    db.db().exec("BEGIN;");
    common::Stmt q(db.db(),
                   "INSERT INTO heartbeat(ts, active, app, app_id, title, tool, duration_ms, "
                   "counted, agent_active, project_name, repo, branch, project) VALUES(?, 1, "
                   "'Code', 'com.microsoft.VSCode', 'Uploader.cpp — vanto', 'claude', 2000, 1, 0, "
                   "'vanto', '/home/me/src/vanto', 'main', '/home/me/src/vanto/app');");
    for (int i = 0; i < kBacklog; ++i) {
      q.reset();
      q.bind(1, int64_t{1'800'000'000} + 2 * i);
      q.step();
    }
    db.db().exec("COMMIT;");
  }
  void requeue() {
    db.db().exec("UPDATE heartbeat SET synced = 0;");
    server.reset();  // the server forgets the rows, so each run stores them anew
  }
};

void BM_DrainEndToEnd(benchmark::State& state) {
  Setup s;
  app::testing::LogCapture quiet;
  for (auto _ : state) {
    state.PauseTiming();
    s.requeue();
    state.ResumeTiming();
    s.uploader.flush();  // each full batch starts the next
    while (s.uploader.inFlight()) s.scheduler.waitForPosted();
  }
  state.counters["rows_per_s"] = benchmark::Counter(
      static_cast<double>(kBacklog) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_DrainByParts(benchmark::State& state) {
  Setup s;
  app::testing::LogCapture quiet;
  app::RequestBuilder requests(s.paths, s.settings, s.platform);
  double read = 0, encode = 0, http = 0, mark = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.requeue();
    state.ResumeTiming();
    while (true) {
      auto t0 = Clock::now();
      std::vector<app::PendingRow> batch = s.uploader.pendingRows();
      if (batch.empty()) break;
      auto t1 = Clock::now();
      std::string body = "[";  // as the engine writes it
      for (auto& row : batch) body += (body.size() > 1 ? "," : "") + row.json.dump();
      body += "]";
      auto t2 = Clock::now();
      std::optional<app::HttpResponse> response;
      s.http.send(*requests.build("POST", app::kUploadPath, std::move(body)),
                  [&](app::HttpResponse r) { response = std::move(r); });
      while (!response) s.scheduler.waitForPosted();
      auto t3 = Clock::now();
      s.uploader.markUploaded(batch, response->body);
      auto t4 = Clock::now();
      auto secs = [](auto d) { return std::chrono::duration<double>(d).count(); };
      read += secs(t1 - t0);
      encode += secs(t2 - t1);
      http += secs(t3 - t2);
      mark += secs(t4 - t3);
    }
  }
  double total = read + encode + http + mark;
  state.counters["read_and_build_pct"] = 100 * read / total;
  state.counters["encode_pct"] = 100 * encode / total;
  state.counters["http_pct"] = 100 * http / total;
  state.counters["mark_pct"] = 100 * mark / total;
  // What the app's side alone could sustain with an instant server.
  state.counters["client_rows_per_s"] =
      static_cast<double>(kBacklog) * state.iterations() / (read + encode + mark);
  state.counters["rows_per_s"] = benchmark::Counter(
      static_cast<double>(kBacklog) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_DrainEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DrainByParts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
