#include "app/core/Processes.hpp"

#include "app/core/Characters.hpp"
#include "app/core/PathNames.hpp"
#include "common/Text.hpp"

namespace app {
namespace {

// Paths are bytes to the kernel; text to us.
std::string asText(std::string bytes) {
  if (common::isValidUtf8(bytes)) return bytes;
  return repairedUtf8(bytes);
}

}  // namespace

std::vector<int32_t> allPIDs(Platform& platform) {
  return platform.processIDs();
}

std::vector<ToolCandidate> runningToolProcesses(Platform& platform) {
  std::vector<ToolCandidate> candidates;
  const NameTable& tools = toolNames();
  for (int32_t pid : allPIDs(platform)) {
    std::optional<std::string> exe = platform.executablePath(pid);
    if (!exe || exe->empty()) continue;
    const std::string path = asText(std::move(*exe));
    auto tool = tools.find(lowercased(lastPathComponent(path)));
    if (tool == tools.end()) continue;
    std::optional<std::string> cwd = platform.workingDirectory(pid);
    if (!cwd || cwd->empty()) continue;
    candidates.push_back({pid, tool->second, asText(std::move(*cwd))});
  }
  return candidates;
}

}  // namespace app
