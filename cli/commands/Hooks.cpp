// `vanto-cli hooks install|status|uninstall`: wires Claude Code (command hooks
// running sync-claude), opencode (a plugin running beat), Codex CLI, Gemini
// CLI, GitHub Copilot CLI and Qwen Code (command hooks running sync-codex,
// sync-gemini, sync-copilot, sync-qwen) and the shell prompt (a hook running
// beat) to the CLI, each carrying this CLI's own path.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>

#include "cli/Options.hpp"
#include "cli/agent/HooksClaude.hpp"
#include "cli/agent/HooksCodex.hpp"
#include "cli/agent/HooksCopilot.hpp"
#include "cli/agent/HooksGemini.hpp"
#include "cli/agent/HooksOpencode.hpp"
#include "cli/agent/HooksQwen.hpp"
#include "cli/agent/HooksShell.hpp"
#include "cli/commands/Registry.hpp"
#include "cli/store/Paths.hpp"

namespace cli {
namespace {

// The running executable with links resolved, or "" when the system will
// not say; hooks with an empty path would run nothing, so install refuses.
std::string executablePath() {
  std::error_code ec;
  auto p = std::filesystem::canonical("/proc/self/exe", ec);
  return ec ? "" : p.string();
}

// The agents whose hooks live in a JSON file of their own, in install order.
struct FileHooks {
  const char* label;  // as the messages start: "codex:       "
  const char* statusLabel;
  agent::HooksFile (*file)(const std::string& cli);
  bool (*present)();
};
const FileHooks kFileHooks[] = {
    {"codex:       ", "codex hooks:       ", agent::codexHooksFile, agent::CodexPresent},
    {"gemini:      ", "gemini hooks:      ", agent::geminiHooksFile, agent::GeminiPresent},
    {"copilot:     ", "copilot hooks:     ", agent::copilotHooksFile, agent::CopilotPresent},
    {"qwen:        ", "qwen hooks:        ", agent::qwenHooksFile, agent::QwenPresent},
};

constexpr const char* kCodexTrustHint = "review them with /hooks in Codex";

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) out += (out.empty() ? "" : ", ") + s;
  return out;
}

int install(Io& io) {
  const std::string cli = executablePath();
  if (cli.empty()) return fail(io.err, "hooks:", "cannot determine the path of vanto-cli");
  std::string err;
  // An agent that is not installed gets no folder of ours: it would look
  // installed to other tools, and to us the next time.
  if (agent::ClaudeCodePresent()) {
    int changed = 0;
    if (!agent::InstallClaudeHooks(cli, &changed, &err)) return fail(io.err, "hooks:", err);
    io.out << "claude code: " << changed << " hook(s) added to ~/.claude/settings.json ("
           << std::filesystem::path(cli).filename().string() << " sync-claude)\n";
  } else {
    io.out << "claude code: not found, skipped\n";
  }
  if (agent::OpencodePresent()) {
    std::string plugin, plugin2;
    if (!agent::InstallOpencodePlugin(cli, &plugin, &plugin2, &err))
      return fail(io.err, "hooks:", err);
    io.out << "opencode:    plugin written to " << plugin << "\n";
    io.out << "opencode 2:  plugin written to " << plugin2 << "\n";
  } else {
    io.out << "opencode:    not found, skipped\n";
  }
  for (const FileHooks& h : kFileHooks) {
    if (!h.present()) {
      io.out << h.label << "not found, skipped\n";
      continue;
    }
    agent::HooksFile file = h.file(cli);
    int changed = 0;
    if (!agent::InstallHooksFile(file, &changed, &err)) return fail(io.err, "hooks:", err);
    io.out << h.label << changed << " hook(s) added to " << file.shownPath << " ("
           << std::filesystem::path(cli).filename().string() << " sync-" << file.agent << ")\n";
    // Codex runs a new hook only once the user trusted it; that is theirs to do.
    if (file.agent == "codex" && !agent::CodexHooksTrusted(file))
      io.out << "             Codex runs them once you trust them: " << kCodexTrustHint << "\n";
  }
  std::string dataDir = store::DataDir(&err);
  if (dataDir.empty()) return fail(io.err, "hooks:", err);
  std::vector<std::string> rcs;
  if (!agent::InstallShellHook(cli, dataDir, &rcs, &err)) return fail(io.err, "hooks:", err);
  if (rcs.empty())
    io.out << "shell:       hook already installed\n";
  else
    io.out << "shell:       hook sourced from " << joined(rcs) << "\n";
  io.out << "Restart running agents and open a new terminal to pick the hooks up. Run `vanto-cli "
            "sync -v` once to backfill history.\n";
  return 0;
}

int uninstall(Io& io) {
  std::string err;
  int removed = 0;
  if (!agent::UninstallClaudeHooks(&removed, &err)) return fail(io.err, "hooks:", err);
  if (!agent::UninstallOpencodePlugin(&err)) return fail(io.err, "hooks:", err);
  std::string others;
  for (const FileHooks& h : kFileHooks) {
    agent::HooksFile file = h.file(executablePath());
    int n = 0;
    if (!agent::UninstallHooksFile(file, &n, &err)) return fail(io.err, "hooks:", err);
    if (n > 0)
      others += (others.empty() ? "" : ", ") + std::to_string(n) + " " + file.agent + " hook(s)";
  }
  std::string dataDir = store::DataDir(&err);
  if (dataDir.empty()) return fail(io.err, "hooks:", err);
  if (!agent::UninstallShellHook(dataDir, &err)) return fail(io.err, "hooks:", err);
  io.out << "removed " << removed << " claude hook(s), the opencode plugin and the shell hook\n";
  if (!others.empty()) io.out << "removed " << others << "\n";
  return 0;
}

int status(Io& io) {
  const std::string cli = executablePath();
  std::string err, dataDir = store::DataDir(&err);
  bool elsewhere = false;
  // Hooks that run another vanto-cli (an older install, a build tree) still
  // record, but not with this one: say which they run.
  auto state = [&](bool on, const std::string& other) -> std::string {
    if (!on) return "not installed";
    if (other.empty() || cli.empty()) return "installed";
    elsewhere = true;
    return "installed, running " + other;
  };
  io.out << "claude code hooks: "
         << state(agent::ClaudeHooksInstalled(), agent::ClaudeHooksOtherCLI(cli)) << "\n";
  auto plugins = agent::OpencodePluginInstalled();
  std::string other = agent::OpencodePluginOtherCLI(cli);
  io.out << "opencode plugin:   "
         << (plugins.v1 == plugins.v2 ? state(plugins.v1, other)
             : plugins.v1             ? state(true, other) + " for opencode 1.x only"
                                      : state(true, other) + " for OpenCode 2 only")
         << "\n";
  for (const FileHooks& h : kFileHooks) {
    agent::HooksFile file = h.file(cli);
    auto groups = agent::HooksFileGroups(file);
    if (groups.empty() && !h.present()) continue;
    bool current =
        !groups.empty() && std::all_of(groups.begin(), groups.end(),
                                       [](const agent::OurGroup& g) { return g.current; });
    std::string line = groups.empty()           ? "not installed"
                       : current || cli.empty() ? "installed"
                                                : "installed, running another vanto-cli";
    if (!current && !groups.empty() && !cli.empty()) elsewhere = true;
    if (file.agent == "codex" && !groups.empty() && !agent::CodexHooksTrusted(file))
      line += std::string(", not yet trusted in Codex (") + kCodexTrustHint + ")";
    io.out << h.statusLabel << line << "\n";
  }
  io.out << "shell hook:        "
         << state(agent::ShellHookInstalled(),
                  dataDir.empty() ? "" : agent::ShellHookOtherCLI(cli, dataDir))
         << "\n";
  if (elsewhere)
    io.out << "This is " << cli << ": `" << cli << " hooks install` points them here.\n";
  return 0;
}

}  // namespace

int Hooks(const Args& args, Io& io) {
  const std::string sub = args.empty() ? "status" : args[0];
  // None of the sub-commands takes an option; the parser still answers for them.
  Options options("hooks:", "usage: vanto-cli hooks install|status|uninstall");
  if (sub == "-h" || sub == "--help") return *parseCommandLine(options, {sub}, io.out, io.err);
  int (*run)(Io&) = sub == "install"     ? install
                    : sub == "uninstall" ? uninstall
                    : sub == "status"    ? status
                                         : nullptr;
  if (!run)
    return fail(io.err,
                "hooks:", "unknown subcommand " + cli::quoted(sub) + " (install|status|uninstall)");
  if (!args.empty())
    if (auto code = parseCommandLine(options, Args(args.begin() + 1, args.end()), io.out, io.err))
      return *code;
  return run(io);
}

}  // namespace cli
