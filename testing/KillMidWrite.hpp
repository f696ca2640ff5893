#pragma once
// Kills a writer in the middle of replacing a file: strace's fault injection
// sends SIGKILL at the Nth call of one system call, and for each call a file
// write makes N runs from 1 until the command gets through, so that every
// step of every write is hit once. After each kill `fileIsWhole` looks at
// what the writer left; `before` puts the old state back.

#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/Process.hpp"

namespace vanto::testing {

inline constexpr const char* kWriteCalls[] = {"openat", "write", "fchmod", "fdatasync",
                                              "fsync",  "close", "rename"};

inline void killAtEveryStep(const std::string& dir, const std::vector<std::string>& command,
                            const std::map<std::string, std::optional<std::string>>& env,
                            const std::function<void()>& fileIsWhole,
                            const std::function<void()>& before) {
  for (const char* call : kWriteCalls) {
    bool through = false;
    for (int n = 1; n < 1000 && !through; ++n) {
      before();
      std::vector<std::string> argv = {
          "/usr/bin/strace",
          "-qq",
          "-o",
          "/dev/null",
          "-e",
          std::string("inject=") + call + ":signal=SIGKILL:when=" + std::to_string(n)};
      argv.insert(argv.end(), command.begin(), command.end());
      Child c(argv, env, dir + "/strace.out", dir + "/strace.err");
      auto status = c.wait(std::chrono::seconds(60));
      ASSERT_TRUE(status.has_value());
      SCOPED_TRACE(std::string("killed at ") + call + " number " + std::to_string(n));
      fileIsWhole();
      through = *status >= 0 && *status != 128 + SIGKILL;
    }
    ASSERT_TRUE(through) << call;
  }
}

}  // namespace vanto::testing
