#pragma once
// How many connections the server holds, in all and from each address, so
// that no one peer, and no crowd of idle ones, can take every place. A local
// reverse proxy speaks for everyone behind it: its own addresses (the ones
// whose X-Forwarded-For the pages trust) count only toward the total.

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace server {

enum class Admission { ok, peerFull, serverFull };

class ConnectionLimits {
 public:
  ConnectionLimits(size_t total, size_t perPeer) : total_(total), perPeer_(perPeer) {}

  // Takes a place for a connection from `address`, or says why not.
  Admission take(const std::string& address);
  // Gives back a place `take` gave.
  void give(const std::string& address);

  size_t open() const;

 private:
  const size_t total_;
  const size_t perPeer_;
  mutable std::mutex mu_;
  size_t open_ = 0;
  std::unordered_map<std::string, size_t> byPeer_;
};

}  // namespace server
