#include "app/core/sampling/Processes.hpp"

#include "app/core/sampling/Characters.hpp"
#include "app/core/sampling/PathNames.hpp"
#include "common/Text.hpp"

namespace app {
namespace {

// Paths are bytes to the kernel; text to us.
std::string asText(std::string bytes) {
  if (common::isValidUtf8(bytes)) return bytes;
  return repairedUtf8(bytes);
}

// Linux builds of VS Code whose executable is not called "code".
const NameTable& linuxExecutables() {
  static const NameTable table = {{"codium", "vscode"}, {"code-oss", "vscode"}};
  return table;
}

// Claude Code's own installer keeps each release as
// ~/.local/share/claude/versions/<version> and starts it through a link named
// claude, so the running executable's file name is a version number.
bool isClaudeRelease(std::string_view name, std::string_view path) {
  if (name.empty() || name[0] < '0' || name[0] > '9') return false;
  std::string dir = parentPath(path);
  return lastPathComponent(dir) == "versions" && lastPathComponent(parentPath(dir)) == "claude";
}

// The npm packages of agents whose command is a script, by a folder their
// files lie in.
constexpr struct {
  std::string_view folder, tool;
} kAgentPackages[] = {
    {"/@google/gemini-cli/", "gemini"}, {"/@qwen-code/qwen-code/", "qwen"},
    {"/@github/copilot/", "copilot"},   {"/@anthropic-ai/claude-code/", "claude"},
    {"/@openai/codex/", "codex"},
};

}  // namespace

bool isScriptRuntime(std::string_view path) {
  const std::string name = lowercased(lastPathComponent(path));
  return name == "node" || name == "nodejs" || name == "bun";
}

std::optional<std::string> toolForScript(std::string_view path) {
  std::string name = lowercased(lastPathComponent(path));
  for (std::string_view ext : {".js", ".mjs", ".cjs"})
    if (name.size() > ext.size() && name.ends_with(ext)) name.resize(name.size() - ext.size());
  if (auto it = toolNames().find(name); it != toolNames().end()) return it->second;
  for (const auto& p : kAgentPackages)
    if (path.find(p.folder) != std::string_view::npos) return std::string(p.tool);
  return std::nullopt;
}

std::optional<std::string> toolForExecutable(std::string_view path) {
  const std::string name = lowercased(lastPathComponent(path));
  if (auto it = toolNames().find(name); it != toolNames().end()) return it->second;
  if (auto it = linuxExecutables().find(name); it != linuxExecutables().end()) return it->second;
  if (isClaudeRelease(name, path)) return "claude";
  return std::nullopt;
}

std::vector<int32_t> allPIDs(Platform& platform) {
  return platform.processIDs();
}

std::vector<ToolCandidate> runningToolProcesses(Platform& platform) {
  std::vector<ToolCandidate> candidates;
  for (int32_t pid : allPIDs(platform)) {
    std::optional<std::string> exe = platform.executablePath(pid);
    if (!exe || exe->empty()) continue;
    std::string path = asText(std::move(*exe));
    std::optional<std::string> tool = toolForExecutable(path);
    if (!tool && isScriptRuntime(path)) {
      // node [OPTIONS] SCRIPT ARGS...: the script is the runtime's first
      // argument that is no option (Gemini CLI restarts itself with some).
      if (auto args = platform.processArguments(pid, 4)) {
        for (size_t i = 1; i < args->size() && !tool; ++i)
          if (!(*args)[i].starts_with("-")) {
            tool = toolForScript(asText(std::move((*args)[i])));
            break;
          }
      }
    }
    if (!tool) continue;
    std::optional<std::string> cwd = platform.workingDirectory(pid);
    if (!cwd || cwd->empty()) continue;
    candidates.push_back({pid, std::move(*tool), asText(std::move(*cwd))});
  }
  return candidates;
}

}  // namespace app
