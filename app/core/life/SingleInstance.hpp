#pragma once
// One running app per data directory. The app holds an exclusive flock on
// daemon.lock for its whole life, with its pid in the file; vanto-cli tests
// the lock (not the content) to learn whether the app runs. A copy that is
// refused hands its command-line arguments to the running copy, which is how
// a second launch and the desktop's vantozarn: URLs reach a tray app.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/Paths.hpp"

namespace app {

// None when this process now holds the lock (the descriptor stays open until
// the process ends); otherwise the pid the running copy wrote, or -1 when it
// cannot be determined or the file cannot be opened.
std::optional<int32_t> acquireSingleInstanceLock(const AppPaths& paths);

// "another instance is running (pid N); quitting"
std::string refusalMessage(int32_t pid);

// Where a refused copy delivers its arguments: a local socket in the data
// directory, reachable by the owner only.
std::string forwardSocketPath(const AppPaths& paths);

// The message a refused copy sends: each argument (the program name left
// out) followed by one NUL byte; the sender closes its side after the last.
// A forward without arguments is the empty message.
std::string encodeForwardedArguments(const std::vector<std::string>& args);
// The arguments of a message; a final piece without its NUL is dropped as cut
// short. Messages longer than kMaxForwardMessage are not read past that size.
std::vector<std::string> decodeForwardedArguments(std::string_view message);
inline constexpr size_t kMaxForwardMessage = 64 * 1024;

}  // namespace app
