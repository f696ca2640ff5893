#include "server/ConnectionLimits.hpp"

#include "server/Loopback.hpp"

namespace server {

Admission ConnectionLimits::take(const std::string& address) {
  std::lock_guard lock(mu_);
  if (open_ >= total_) return Admission::serverFull;
  if (!isProxyAddress(address)) {
    size_t& n = byPeer_[address];
    if (n >= perPeer_) return Admission::peerFull;
    ++n;
  }
  ++open_;
  return Admission::ok;
}

void ConnectionLimits::give(const std::string& address) {
  std::lock_guard lock(mu_);
  --open_;
  if (isProxyAddress(address)) return;
  auto it = byPeer_.find(address);
  if (it != byPeer_.end() && --it->second == 0) byPeer_.erase(it);
}

size_t ConnectionLimits::open() const {
  std::lock_guard lock(mu_);
  return open_;
}

}  // namespace server
