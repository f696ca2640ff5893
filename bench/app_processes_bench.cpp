// The tool process scan the app runs every sample, over the real /proc with
// at least 300 processes: 300 sleeping children (eight of them copies named
// after tools, each in a directory of its own) on top of whatever runs. The
// listing of process ids the scan uses and the plain scan's bare system calls
// (list /proc, read one `exe` link per process, nothing else) are measured
// beside it. The scan lists /proc again only when a process was started since
// its last listing; on a machine where processes start all the time it costs
// more than here.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "app/core/sampling/Processes.hpp"
#include "app/platform/linux/LinuxPlatform.hpp"
#include "app/platform/linux/testing/SleepingChild.hpp"
#include "testing/TempDir.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kChildren = 300;
const char* const kToolNames[] = {"claude", "opencode", "nvim",  "aider",
                                  "codex",  "vim",      "goose", "cursor"};

void BM_allPIDs(benchmark::State& state) {
  app::LinuxPlatform platform;
  size_t n = 0;
  for (auto _ : state) {
    auto pids = app::allPIDs(platform);
    n = pids.size();
    benchmark::DoNotOptimize(pids);
  }
  state.counters["processes"] = static_cast<double>(n);
}
BENCHMARK(BM_allPIDs)->Unit(benchmark::kMicrosecond);

// The plain scan at its cheapest: list /proc, read every `exe` link.
void BM_exeLinksFloor(benchmark::State& state) {
  int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  char buf[4096];
  char rel[32];
  for (auto _ : state) {
    DIR* dir = ::fdopendir(::openat(procFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    while (struct dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
      snprintf(rel, sizeof rel, "%s/exe", entry->d_name);
      benchmark::DoNotOptimize(::readlinkat(procFd, rel, buf, sizeof buf));
    }
    ::closedir(dir);
  }
  ::close(procFd);
}
BENCHMARK(BM_exeLinksFloor)->Unit(benchmark::kMicrosecond);

void BM_runningToolProcesses(benchmark::State& state) {
  app::LinuxPlatform platform;
  size_t n = 0, tools = 0;
  for (auto _ : state) {
    auto candidates = app::runningToolProcesses(platform);
    tools = candidates.size();
    benchmark::DoNotOptimize(candidates);
  }
  n = app::allPIDs(platform).size();
  state.counters["processes"] = static_cast<double>(n);
  state.counters["tools"] = static_cast<double>(tools);
}
BENCHMARK(BM_runningToolProcesses)->Unit(benchmark::kMicrosecond);

// The same when a process was started before each scan, as on a machine that
// is building: /proc is listed every time.
void BM_runningToolProcessesAfterAStart(benchmark::State& state) {
  app::LinuxPlatform platform;
  for (auto _ : state) {
    state.PauseTiming();
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    state.ResumeTiming();
    benchmark::DoNotOptimize(app::runningToolProcesses(platform));
  }
}
BENCHMARK(BM_runningToolProcessesAfterAStart)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  vanto::testing::TempDir tmp;
  const std::string root = fs::canonical(tmp.path()).string();
  const std::string sleep = fs::canonical("/bin/sleep").string();
  fs::create_directories(root + "/bin");
  std::vector<std::unique_ptr<app::testing::SleepingChild>> children;
  for (int i = 0; i < kChildren; ++i) {
    std::string exe = sleep;
    std::string cwd = root;
    if (i < static_cast<int>(std::size(kToolNames))) {
      exe = root + "/bin/" + kToolNames[i];
      cwd = root + "/project-" + std::to_string(i);
      fs::copy_file(sleep, exe);
      fs::create_directories(cwd);
    }
    children.push_back(std::make_unique<app::testing::SleepingChild>(exe, cwd));
    if (children.back()->pid() <= 0) {
      fprintf(stderr, "cannot start child %d\n", i);
      return 1;
    }
  }

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
