#include "tools/devserver/Faults.hpp"

namespace devserver {

void Faults::add(Fault fault) {
  if (fault.count <= 0) return;
  std::lock_guard lock(mu_);
  rules_.push_back(std::move(fault));
}

void Faults::clear() {
  std::lock_guard lock(mu_);
  rules_.clear();
}

std::optional<Fault> Faults::take(const std::string& path) {
  std::lock_guard lock(mu_);
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (!it->path.empty() && it->path != path) continue;
    Fault use = *it;
    if (--it->count <= 0) rules_.erase(it);
    return use;
  }
  return std::nullopt;
}

bool Faults::sleep(int ms) {
  std::unique_lock lock(mu_);
  return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopped_; });
}

void Faults::stop() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  wake_.notify_all();
}

}  // namespace devserver
