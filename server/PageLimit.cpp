#include "server/PageLimit.hpp"

#include <algorithm>
#include <thread>

namespace server {

PageLimit::PageLimit(int building, int waiting, std::chrono::milliseconds patience)
    : building_(std::max(1, building)), waiting_(std::max(0, waiting)), patience_(patience) {}

PageLimit PageLimit::forThisMachine() {
  int cores = static_cast<int>(std::thread::hardware_concurrency());
  int building = std::clamp(cores / 4, 1, 4);
  return PageLimit(building, 2 * building, std::chrono::seconds(10));
}

PageLimit::Place::~Place() {
  if (limit_) limit_->leave();
}

std::optional<PageLimit::Place> PageLimit::enter() {
  std::unique_lock lock(mu_);
  if (inside_ >= building_) {
    if (queued_ >= waiting_) return std::nullopt;
    ++queued_;
    bool got = freed_.wait_for(lock, patience_, [&] { return inside_ < building_; });
    --queued_;
    if (!got) return std::nullopt;
  }
  ++inside_;
  return Place(this);
}

int PageLimit::waiting() {
  std::lock_guard lock(mu_);
  return queued_;
}

void PageLimit::leave() {
  {
    std::lock_guard lock(mu_);
    --inside_;
  }
  freed_.notify_one();
}

}  // namespace server
