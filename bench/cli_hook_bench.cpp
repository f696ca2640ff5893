// A rate-limited `vanto-cli sync-claude --hook` (the hook input on standard
// input names a session synced a moment ago) against /bin/true, each started
// the way Claude Code starts a hook: a fresh process with the input file as
// standard input. hyperfine cannot feed standard input, hence this.
// $HOOK_COMMAND names another agent's command (sync-codex, sync-gemini).
//
//   bench_cli_hook  (needs ZARN_VANTO_DIR, HOME, the CLI in $VANTO_CLI, the input in $HOOK_INPUT)

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string gCli;
std::string gInput;
std::string gCommand = "sync-claude";

void runOnce(benchmark::State& state, const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, gInput.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) {
      state.SkipWithError("spawn failed");
      break;
    }
    int st = 0;
    waitpid(pid, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
      state.SkipWithError("non-zero exit");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&fa);
}

void BM_TrueBaseline(benchmark::State& state) {
  runOnce(state, {"/bin/true"});
}
void BM_RateLimitedHook(benchmark::State& state) {
  runOnce(state, {gCli, gCommand, "--hook"});
}

}  // namespace

BENCHMARK(BM_TrueBaseline)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_RateLimitedHook)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

int main(int argc, char** argv) {
  const char* cli = std::getenv("VANTO_CLI");
  const char* input = std::getenv("HOOK_INPUT");
  if (!cli || !input) {
    std::fprintf(stderr, "bench_cli_hook: run it through bench/cli_hook.sh\n");
    return 0;
  }
  gCli = cli;
  gInput = input;
  if (const char* command = std::getenv("HOOK_COMMAND"); command && *command) gCommand = command;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
