#include "server/LoginLimiter.hpp"

#include <algorithm>

namespace server {

int64_t LoginLimiter::wait(const std::string& who, int64_t now) {
  std::lock_guard lock(mu_);
  auto it = records_.find(who);
  if (it == records_.end() || now - it->second.last > kWindow + kLongestLock) return 0;
  int over = it->second.failures - free_;
  if (over < 0) return 0;
  int64_t lock_ = std::min(kLongestLock, kFirstLock << std::min(over, 10));
  return std::max<int64_t>(0, it->second.last + lock_ - now);
}

void LoginLimiter::failed(const std::string& who, int64_t now) {
  std::lock_guard lock(mu_);
  // A guesser from many addresses must not grow the table without bound.
  if (records_.size() > 100000)
    std::erase_if(records_, [&](const auto& r) { return now - r.second.last > kWindow; });
  Record& r = records_[who];
  // Quiet for the window (and past any lock): start afresh.
  if (now - r.last > kWindow + (r.failures > free_ ? kLongestLock : 0)) r.failures = 0;
  ++r.failures;
  r.last = now;
}

void LoginLimiter::succeeded(const std::string& who) {
  std::lock_guard lock(mu_);
  records_.erase(who);
}

}  // namespace server
