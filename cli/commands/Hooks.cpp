// `vanto-cli hooks install|status|uninstall`: wires Claude Code (command hooks
// running sync-claude), opencode (a plugin running beat) and the shell prompt
// (a hook running beat) to the CLI, each carrying this CLI's own path.

#include <unistd.h>

#include <filesystem>
#include <ostream>

#include "cli/Options.hpp"
#include "cli/agent/HooksClaude.hpp"
#include "cli/agent/HooksOpencode.hpp"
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
  std::string dataDir = store::DataDir(&err);
  if (dataDir.empty()) return fail(io.err, "hooks:", err);
  if (!agent::UninstallShellHook(dataDir, &err)) return fail(io.err, "hooks:", err);
  io.out << "removed " << removed << " claude hook(s), the opencode plugin and the shell hook\n";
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
