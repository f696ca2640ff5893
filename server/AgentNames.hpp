#pragma once
// The names people know the coding agents by, for the dashboard: rows carry
// the tool as the programs record it ("claude", "copilot").

#include <string>
#include <string_view>

namespace server {

// "Claude Code" for "claude", "GitHub Copilot CLI" for "copilot", …; any
// other tool as it stands.
std::string agentDisplayName(std::string_view tool);

}  // namespace server
