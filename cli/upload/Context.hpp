#pragma once
// Cancellation for a running upload: SIGINT or SIGTERM cancels the context,
// which aborts the request in flight and ends the wait between batches. The
// signal handler only sets a flag and writes one byte to a pipe, so waiting
// code can sleep in poll() on that pipe.

#include <signal.h>

#include <atomic>
#include <chrono>

namespace cli::upload {

class Context {
 public:
  Context();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Safe to call from a signal handler.
  void cancel();
  bool cancelled() const { return cancelled_.load(); }
  // Readable once cancelled; for poll() next to other descriptors.
  int fd() const { return pipe_[0]; }
  // Sleeps up to `d`; true when cancelled (before or during the wait).
  bool waitFor(std::chrono::milliseconds d) const;

 private:
  std::atomic<bool> cancelled_{false};
  int pipe_[2] = {-1, -1};
};

// While alive, SIGINT and SIGTERM cancel `ctx` instead of ending the process;
// the previous handlers come back on destruction. One at a time per process.
class CancelOnSignals {
 public:
  explicit CancelOnSignals(Context& ctx);
  ~CancelOnSignals();
  CancelOnSignals(const CancelOnSignals&) = delete;
  CancelOnSignals& operator=(const CancelOnSignals&) = delete;

 private:
  struct sigaction savedInt_ {};
  struct sigaction savedTerm_ {};
};

}  // namespace cli::upload
