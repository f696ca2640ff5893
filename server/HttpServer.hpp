#pragma once
// The HTTP/1.1 engine under the routes. Connections are multiplexed on a few
// threads, so an idle or slow peer costs a socket and a little memory, never
// a worker. Deadlines bound every stage of a connection (waiting for the next
// request, its head, its body, writing the answer), ConnectionLimits bounds
// how many connections there are, and only complete requests reach the lanes'
// workers: their queues hold at most one request per connection.

#include <chrono>
#include <memory>
#include <string>

#include "server/Router.hpp"

namespace server {

struct HttpLimits {
  size_t maxConnections = 1000;
  // From one address other than the local proxy's.
  size_t maxPerPeer = 32;
  // A kept-alive connection may wait this long for its next request.
  std::chrono::milliseconds idle{5000};
  // From a request's first byte to the end of its head, however it trickles in.
  std::chrono::milliseconds head{10000};
  // A body may pause this long between two reads, and take this long in all.
  std::chrono::milliseconds bodyStall{30000};
  std::chrono::milliseconds body{300000};
  std::chrono::milliseconds write{30000};
  // After stop(), how long the requests already received have to be answered.
  std::chrono::milliseconds drain{10000};
  size_t maxHead = 16 << 10;
  // Workers per lane; 0 picks from the machine's cores.
  int apiWorkers = 0;
  int pageWorkers = 0;
};

class HttpServer {
 public:
  HttpServer(const Router& router, HttpLimits limits);
  ~HttpServer();

  // Listens on host:port (0: a free port); the port, or -1 with `err`.
  int bind(const std::string& host, int port, std::string* err);
  // Serves until stop(), then answers the requests already received (those
  // still in the listen queue too), closes every connection and returns.
  void run();
  // From any thread, also before run().
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace server
