#pragma once
// One agent or shell activity event, as every CLI adapter produces it (beat,
// the Claude Code transcript reader, the opencode reader) and the event writer
// stores it.

#include <string>

namespace cli::store {

struct Event {
  double TS = 0;        // Unix seconds; the row keeps whole seconds (fraction dropped)
  std::string Tool;     // claude, opencode, shell, ...
  std::string App;      // display name of the app
  std::string Entity;   // edited file, a working directory (shell), or empty for a prompt
  std::string Dir;      // folder the agent runs in; may be empty
  std::string Branch;   // branch the adapter reported; may be empty
  std::string Source;   // claude-transcript, opencode-db, opencode-plugin, shell, cli, ...
  std::string Session;  // agent or terminal session id; may be empty
};

}  // namespace cli::store
