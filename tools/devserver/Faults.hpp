#pragma once
// Misbehaviour on demand, so that tests can see how a client copes: answer the
// next N requests with a given status and body, wait before answering, or drop
// the connection without an answer. Rules are used in the order they were added.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace devserver {

struct Fault {
  int count = 1;       // requests this rule still applies to
  std::string path;    // only requests for this path; "" means any
  int delayMs = 0;     // wait this long first
  bool close = false;  // then drop the connection without answering
  int status = 0;      // else answer with this status (0: answer normally)
  std::string body;    // the body of that answer
  std::string contentType = "application/json";
};

class Faults {
 public:
  void add(Fault fault);
  void clear();
  // Takes one use of the first rule for `path`; none when no rule applies.
  std::optional<Fault> take(const std::string& path);

  // Sleeps up to `ms`, cut short by stop(). False when stopped.
  bool sleep(int ms);
  // Wakes every sleeper for good: the server is shutting down.
  void stop();

 private:
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<Fault> rules_;
  bool stopped_ = false;
};

}  // namespace devserver
