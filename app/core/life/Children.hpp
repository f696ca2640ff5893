#pragma once
// Child processes the app starts and keeps an eye on. A child's end is
// noticed on a waiter thread and handed to the main thread through the
// Scheduler; quitting can stop a child and wait for it without racing that
// thread for the exit status.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Scheduler.hpp"

namespace app {

class ChildProcesses {
 public:
  virtual ~ChildProcesses() = default;
  // Starts argv[0] with the app's environment and `env` ("NAME=value")
  // added, standard input and output on /dev/null and standard error shared
  // with the app. `exited` gets the exit status (or the number of the signal
  // that ended it) on the main thread. None, with the reason in `err`, when
  // the child could not be started.
  virtual std::optional<pid_t> spawn(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& env,
                                     std::function<void(int status)> exited, std::string* err) = 0;
  // SIGTERM, then up to `seconds` for the child to end, then SIGKILL. True
  // when it ended on SIGTERM. Its `exited` is not called after this.
  virtual bool stop(pid_t pid, double seconds) = 0;
};

// posix_spawn and one waiter thread per child.
class SpawnedChildren : public ChildProcesses {
 public:
  explicit SpawnedChildren(Scheduler& scheduler);
  ~SpawnedChildren() override;
  SpawnedChildren(const SpawnedChildren&) = delete;
  SpawnedChildren& operator=(const SpawnedChildren&) = delete;

  std::optional<pid_t> spawn(const std::vector<std::string>& argv,
                             const std::vector<std::string>& env,
                             std::function<void(int status)> exited, std::string* err) override;
  bool stop(pid_t pid, double seconds) override;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;  // outlives this object in the waiter threads
};

}  // namespace app
