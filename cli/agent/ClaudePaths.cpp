#include "cli/agent/ClaudePaths.hpp"

#include <cstdlib>

#include "common/Files.hpp"

namespace cli::agent {

std::string ClaudeConfigDir() {
  const char* dir = std::getenv("CLAUDE_CONFIG_DIR");
  if (dir && *dir) return dir;
  const char* home = std::getenv("HOME");
  return common::joinPath(home ? home : "", ".claude");
}

std::string ClaudeDir() {
  return common::joinPath(ClaudeConfigDir(), "projects");
}

}  // namespace cli::agent
