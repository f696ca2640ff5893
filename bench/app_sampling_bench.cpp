// The sampling loop's cost per sample, with the scripted desktop, a process
// list of 400 entries (a few of them tools in real project directories) and a
// real database file. The steady sample (same situation as before: one UPDATE
// of the open row) is measured beside the bare UPDATE it runs, its floor.
// A second run alternates between a few applications and titles for 100,000
// samples and reports the resident size before and after, which must stay flat.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/core/Log.hpp"
#include "app/core/sampling/SamplingParts.hpp"
#include "app/core/testing/ManualClock.hpp"
#include "app/core/testing/ManualScheduler.hpp"
#include "app/core/testing/MemorySettingsStore.hpp"
#include "app/platform/scripted/ScriptedPlatform.hpp"
#include "common/Files.hpp"
#include "testing/TempDir.hpp"

namespace {

constexpr int kProcesses = 400;

// Resident set size in kilobytes.
long residentKB() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
  std::fclose(f);
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

void put(const std::string& path, const std::string& text) {
  std::string err;
  common::makeDirs(path.substr(0, path.rfind('/')), 0755, &err);
  common::writeFile(path, text, 0644, &err);
}

// One app with everything a sample reads, in a fresh data directory.
struct Rig {
  Rig() {
    put(paths.keyPath, "ABCD-EFGH-IJKL-MNOP-QRST-UVWX\n");
    put(paths.trackedPath, "com.apple.Terminal\ncom.microsoft.VSCode\ncom.google.Chrome\n");
    put(paths.trackedSitesPath, R"([{"name":"Docs","url":"https://docs.example.com"}])");
    put(tmp / "src/api/.git/HEAD", "ref: refs/heads/main\n");
    put(tmp / "src/web/.vanto.zarn-project", "Web\n");
    std::vector<app::ScriptedProcess> procs;
    for (int i = 0; i < kProcesses; ++i)
      procs.push_back({1000 + i, "/usr/lib/systemd/worker", "/"});
    procs[100] = {1100, "/usr/local/bin/claude", tmp / "src/api"};
    procs[200] = {1200, "/usr/bin/nvim", tmp / "src/web"};
    procs[300] = {1300, "/usr/share/code/code", tmp / "src/web"};
    platform.setProcesses(procs);
    front("Terminal", "com.apple.Terminal", "api — claude — 80×24");
    settings.setValue("logToFile", false);
    db.dbOpen(paths.dataDir, paths.dbPath);
    // What the app's connection did before it synced at checkpoints only, for comparison.
    if (getenv("VANTO_BENCH_SYNC_FULL")) db.db().exec("PRAGMA synchronous=FULL;");
    app::installLogger(&logger);
  }
  ~Rig() {
    app::installLogger(nullptr);
    ::close(devnull);
  }
  void front(const char* name, const char* id, const std::string& title) {
    platform.setFront(app::FrontApplication{name, std::nullopt, id, 100});
    platform.setTitle(title);
  }

  vanto::testing::TempDir tmp;
  app::AppPaths paths = app::AppPaths::resolve((tmp / "data").c_str(), tmp.path());
  app::testing::ManualClock clock{1'700'000'000, 1'000'000};
  app::testing::ManualScheduler scheduler{clock};
  app::ScriptedPlatform platform{clock, tmp.path()};
  app::testing::MemorySettingsStore settings;  // the log file stays off: logToFile set below
  int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  app::Logger logger{paths.logPath, settings, nullptr, devnull};
  app::Database db;
  app::MetaStatus status{db, platform, clock};
  app::SamplingParts sampling{db, clock, scheduler, platform, paths, status, nullptr};
};

void BM_sampleSteady(benchmark::State& state) {
  Rig rig;
  rig.sampling.collector.sample();  // opens the row every later sample extends
  for (auto _ : state) {
    rig.clock.advance(2);
    rig.platform.setIdle(0);
    rig.sampling.collector.sample();
  }
  common::Stmt rows(rig.db.db(), "SELECT count(*) FROM heartbeat;");
  rows.step();
  state.counters["rows"] = static_cast<double>(rows.int64(0));
}
BENCHMARK(BM_sampleSteady)->Unit(benchmark::kMicrosecond);

// The floor: the one UPDATE a steady sample runs, alone.
void BM_durationUpdateFloor(benchmark::State& state) {
  Rig rig;
  rig.sampling.collector.sample();
  int64_t row = rig.sampling.collector.openRowID();
  int64_t ms = 0;
  for (auto _ : state) {
    common::Stmt update(rig.db.db(), "UPDATE heartbeat SET duration_ms=? WHERE id=?;");
    update.bind(1, ms += 2000).bind(2, row).run();
  }
}
BENCHMARK(BM_durationUpdateFloor)->Unit(benchmark::kMicrosecond);

// 100,000 samples switching among three applications and four titles: every
// sample closes a row and inserts one. The resident size is read after a
// warm-up of 10,000 samples, halfway and at the end; the database's page
// cache (2 MB at most) fills during the first half.
void BM_memoryOver100kSamples(benchmark::State& state) {
  const std::vector<std::tuple<const char*, const char*, std::string>> fronts = {
      {"Terminal", "com.apple.Terminal", "api — claude — 80×24"},
      {"Code", "com.microsoft.VSCode", "README.md — web"},
      {"Google Chrome", "com.google.Chrome", "Guide · docs.example.com — Google Chrome"},
      {"Terminal", "com.apple.Terminal", "⠋ claude ▸ writing tests"},
  };
  for (auto _ : state) {
    Rig rig;
    long at10k = 0, at60k = 0;
    for (int i = 0; i < 110'000; ++i) {
      if (i == 10'000) at10k = residentKB();
      if (i == 60'000) at60k = residentKB();
      const auto& [name, id, title] = fronts[i % fronts.size()];
      rig.front(name, id, title);
      rig.clock.advance(2);
      rig.platform.setIdle(i % 7);
      rig.sampling.collector.sample();
    }
    long at110k = residentKB();
    state.counters["rss_kb_10k"] = static_cast<double>(at10k);
    state.counters["rss_kb_60k"] = static_cast<double>(at60k);
    state.counters["rss_kb_110k"] = static_cast<double>(at110k);
  }
}
BENCHMARK(BM_memoryOver100kSamples)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
