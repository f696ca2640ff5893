#include "cli/commands/SyncInput.hpp"

#include <unistd.h>

#include <iostream>

namespace cli {

agent::HookInput readHookInput(std::istream& in) {
  std::string text;
  bool ok;
  if (&in == &std::cin) {
    ok =
        agent::readInputBounded(STDIN_FILENO, agent::kHookInputLimit, agent::kHookInputWait, &text);
  } else {
    text.resize(agent::kHookInputLimit);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    ok = !in.bad();
  }
  agent::HookInput input;
  if (ok && !text.empty()) agent::parseHookInput(text, &input);
  return input;
}

}  // namespace cli
