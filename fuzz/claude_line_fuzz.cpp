// The transcript line reader on arbitrary bytes: every line of the input is
// read as a session line and as a sub-agent line. It must never crash, read
// outside the line, or produce an event without a time or a session.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cli/agent/ClaudeLine.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static cli::agent::ClaudeLineReader reader;
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::vector<cli::store::Event> events;
  for (bool subagent : {false, true}) {
    cli::agent::ClaudeLineContext ctx{"fallback", subagent};
    size_t start = 0;
    while (start <= all.size()) {
      size_t end = all.find('\n', start);
      if (end == std::string_view::npos) end = all.size();
      events.clear();
      bool ok = reader.readUnpadded(all.substr(start, end - start), ctx, &events);
      if (!ok && !events.empty()) std::abort();
      for (const auto& e : events)
        if (e.Session.empty() || e.Tool != "claude" || e.Source != "claude-transcript")
          std::abort();
      start = end + 1;
    }
  }
  return 0;
}
