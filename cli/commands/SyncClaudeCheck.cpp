// What vanto-cli settles of `sync-claude` before handing it over to
// vanto-cli-sync (see SyncClaude.hpp).
//
// Claude Code runs `sync-claude --hook` on every hook event, and most of those
// runs end before any transcript is read: the app is not running, or the
// session was synced less than a minute ago. Those checks are made here, so
// that such a run costs one start of this static program; only a run with work
// to do is handed over, with the hook payload already read passed on as its
// standard input.

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <sstream>

#include "cli/agent/HookInput.hpp"
#include "cli/agent/Rate.hpp"
#include "cli/collector/Collector.hpp"
#include "cli/commands/SyncClaude.hpp"

namespace cli {
namespace {

// Makes `text` this process's standard input, for the program execed next.
bool replaceStdin(const std::string& text) {
  int fd = memfd_create("vanto-hook-input", MFD_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            lseek(fd, 0, SEEK_SET) == 0 && dup2(fd, STDIN_FILENO) == STDIN_FILENO;
  close(fd);
  return ok;
}

}  // namespace

std::optional<int> SyncClaudeCheck(const Args& args, Io& io) {
  SyncClaudeOptions o;
  Options options = SyncClaudeParser(&o);
  std::ostringstream quiet;
  // Help and usage errors are vanto-cli-sync's to print.
  if (parseCommandLine(options, args, quiet, quiet)) return std::nullopt;
  if (!collector::collectorRunning()) return 0;
  // In-process callers (tests) give a stream of their own; only the real
  // standard input is read here and passed on.
  if (o.hook && &io.in == &std::cin) {
    std::string text;
    if (!agent::readInputBounded(STDIN_FILENO, agent::kHookInputLimit, agent::kHookInputWait,
                                 &text))
      text.clear();
    agent::HookInput input;
    if (!text.empty() && agent::parseHookInput(text, &input) && !input.transcriptPath.empty() &&
        !o.all) {
      const bool force = input.hookEventName == "SessionEnd";
      int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
      if (!agent::ShouldSend("claude:" + input.sessionId, "", force, now)) return 0;
    }
    // Should this fail, vanto-cli-sync finds the payload gone and scans every transcript.
    replaceStdin(text);
  }
  return std::nullopt;
}

}  // namespace cli
