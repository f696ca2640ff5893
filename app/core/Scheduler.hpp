#pragma once
// Timers and the main thread, as the core sees them. The app keeps all its
// state on one thread: timers fire there, and work finished elsewhere (HTTP
// completions, child processes) is handed back with post(). The Qt shell
// implements this on its event loop; tests and vanto-replay use ManualScheduler.

#include <functional>

namespace app {

class Scheduler {
 public:
  using TimerId = int;
  virtual ~Scheduler() = default;

  // Runs `fn` every `seconds` on the main thread, first after one period.
  virtual TimerId repeating(double seconds, std::function<void()> fn) = 0;
  // Runs `fn` once on the main thread after `seconds`.
  virtual TimerId after(double seconds, std::function<void()> fn) = 0;
  virtual void cancel(TimerId id) = 0;
  // Runs `fn` on the main thread as soon as it is free. Callable from any thread.
  virtual void post(std::function<void()> fn) = 0;
};

}  // namespace app
