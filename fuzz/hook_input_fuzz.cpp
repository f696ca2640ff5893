// The hook input reader on arbitrary bytes: a parse either fails and leaves
// nothing behind, or yields the four texts.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cli/agent/HookInput.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cli::agent::HookInput in;
  bool ok =
      cli::agent::parseHookInput(std::string_view(reinterpret_cast<const char*>(data), size), &in);
  if (!ok && (!in.sessionId.empty() || !in.transcriptPath.empty() || !in.cwd.empty() ||
              !in.hookEventName.empty()))
    std::abort();
  return 0;
}
