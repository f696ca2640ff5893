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

}  // namespace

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
    std::optional<std::string> tool = toolForExecutable(asText(std::move(*exe)));
    if (!tool) continue;
    std::optional<std::string> cwd = platform.workingDirectory(pid);
    if (!cwd || cwd->empty()) continue;
    candidates.push_back({pid, std::move(*tool), asText(std::move(*cwd))});
  }
  return candidates;
}

}  // namespace app
