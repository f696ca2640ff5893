#pragma once
// What `vanto` answers by itself: --help and --version print and end before
// the app looks for a display or a running copy, so that they work over ssh,
// in a script and while the app runs.

#include <optional>
#include <string>
#include <vector>

namespace app {

struct CommandLineAnswer {
  std::string text;  // for standard output
  int status = 0;
};

// The answer to `args` (argv without the program), or none when the app is
// to start (or hand `args` to the running copy).
std::optional<CommandLineAnswer> answerByItself(const std::vector<std::string>& args);

}  // namespace app
