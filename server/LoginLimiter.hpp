#pragma once
// Slows down guessing of passwords: after a few failed log-ins for one name
// (an e-mail address, a peer address), further attempts are refused for a
// while that doubles with every failure, up to a quarter of an hour. The
// sign-up page brakes accounts made from one address the same way, counting
// every attempt as a failure.
// Kept in memory: a restart forgets it, which costs a guesser a restart of
// our server that he cannot cause.

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace server {

class LoginLimiter {
 public:
  static constexpr int kFreeFailures = 5;    // the default
  static constexpr int64_t kFirstLock = 30;  // seconds after the first failure beyond the free ones
  static constexpr int64_t kLongestLock = 900;  // and never longer than this
  static constexpr int64_t kWindow = 900;       // failures older than this are forgotten

  explicit LoginLimiter(int freeFailures = kFreeFailures) : free_(freeFailures) {}

  // Seconds until `who` may try again; 0 when now.
  int64_t wait(const std::string& who, int64_t now);
  void failed(const std::string& who, int64_t now);
  void succeeded(const std::string& who);

 private:
  struct Record {
    int failures = 0;
    int64_t last = 0;
  };
  const int free_;
  std::mutex mu_;
  std::unordered_map<std::string, Record> records_;
};

}  // namespace server
