// An ordinary request to vanto-server while 500 idle peers and 20 slow ones
// (a header line every 4 s, never finishing) hold connections, beside the
// same request on the same server with nobody else connected. Each round
// measures both back to back, the crowd connecting afresh; the figures are
// the medians and the slowest of all rounds' requests.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "server/testing/RawPeer.hpp"
#include "testing/ServerProcess.hpp"

namespace {

constexpr int kRounds = 5;
constexpr int kRequestsPerRound = 20;
constexpr int kIdlePeers = 500;
constexpr int kSlowPeers = 20;

// `kRequestsPerRound` requests, each on a fresh connection as a program
// starting up makes it, appended to `ms` in milliseconds; false on a failure.
bool requests(int port, std::vector<double>* ms) {
  for (int i = 0; i < kRequestsPerRound; ++i) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(120);
    client.set_read_timeout(120);
    auto start = std::chrono::steady_clock::now();
    auto res = client.Get("/downloads/latest.json");
    ms->push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    if (!res || res->status != 200) return false;
  }
  return true;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_OrdinaryRequestBesideIdleAndSlowPeers(benchmark::State& state) {
  if (!vanto::testing::raiseOpenFiles(4096)) return state.SkipWithError("cannot open 4096 files");
  vanto::testing::ServerProcess server({"--quiet"});
  if (!server.ok()) return state.SkipWithError(server.error().c_str());
  std::vector<double> alone, crowded;
  std::vector<double> warmUp;
  requests(server.port(), &warmUp);
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      bool ok = requests(server.port(), &alone);
      vanto::testing::Crowd crowd(server.port(), kIdlePeers, kSlowPeers, std::chrono::seconds(4));
      ok = requests(server.port(), &crowded) && ok;
      if (!ok) return state.SkipWithError("a request was not answered");
    }
  }
  state.counters["alone_ms"] = median(alone);
  state.counters["crowded_ms"] = median(crowded);
  state.counters["alone_max_ms"] = *std::max_element(alone.begin(), alone.end());
  state.counters["crowded_max_ms"] = *std::max_element(crowded.begin(), crowded.end());
  state.counters["crowded_over_alone"] = median(crowded) / std::max(median(alone), 0.001);
}
BENCHMARK(BM_OrdinaryRequestBesideIdleAndSlowPeers)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
