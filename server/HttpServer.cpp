#include "server/HttpServer.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdio>
#include <thread>
#include <vector>

#include "server/HttpConnection.hpp"

namespace server {

using namespace http_engine;

namespace {

// Parsing and writing are quick; the handlers run on the lanes' workers.
constexpr int kNetworkThreads = 2;

int cores() {
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace

struct HttpServer::Impl {
  Impl(const Router& router, const HttpLimits& limits)
      : engine(router, limits,
               // As many upload workers as the machine has cores, and never
               // fewer than a small team's clients uploading at once.
               limits.apiWorkers > 0 ? limits.apiWorkers : std::max(8, cores() - 1),
               limits.pageWorkers > 0 ? limits.pageWorkers : std::clamp(cores() / 2, 2, 8)) {}

  void accept();
  void admit(tcp::socket socket, bool fromBacklog);
  // Takes what waits in the listen queue, then closes the listening socket.
  void drainAndClose();

  // The connections' handlers reach the engine until the last one is gone,
  // so it outlives the io_context.
  Engine engine;
  net::io_context io;
  tcp::acceptor acceptor{net::make_strand(io)};
  net::steady_timer retry{acceptor.get_executor()};

  std::mutex mu;
  std::condition_variable changed;
  bool stopRequested = false;
  bool listening = false;
};

void HttpServer::Impl::accept() {
  acceptor.async_accept(net::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
    if (!ec) admit(std::move(socket), false);
    if (engine.stopping || !acceptor.is_open()) return;
    if (ec && ec != net::error::connection_aborted) {
      // Out of descriptors or memory: the connections that close make room.
      retry.expires_after(std::chrono::milliseconds(50));
      retry.async_wait([this](beast::error_code) { accept(); });
      return;
    }
    accept();
  });
}

void HttpServer::Impl::admit(tcp::socket socket, bool fromBacklog) {
  beast::error_code ec;
  tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) return;
  std::string address = peer.address().to_string();
  Admission admission = engine.places.take(address);
  std::make_shared<Connection>(engine, std::move(socket), std::move(address), admission,
                               fromBacklog)
      ->start();
}

void HttpServer::Impl::drainAndClose() {
  beast::error_code ec;
  acceptor.cancel(ec);
  retry.cancel();
  acceptor.non_blocking(true, ec);
  // Bounded by the listen queue's length; the bound only guards against a
  // peer that keeps connecting as fast as we take.
  for (int i = 0; i < 65536 && !ec; ++i) {
    tcp::socket socket(net::make_strand(io));
    acceptor.accept(socket, ec);
    if (!ec) admit(std::move(socket), true);
  }
  acceptor.close(ec);
  {
    std::lock_guard lock(mu);
    listening = false;
  }
  changed.notify_all();
}

HttpServer::HttpServer(const Router& router, HttpLimits limits)
    : impl_(std::make_unique<Impl>(router, limits)) {}

HttpServer::~HttpServer() = default;

int HttpServer::bind(const std::string& host, int port, std::string* err) {
  beast::error_code ec;
  tcp::resolver resolver(impl_->io);
  auto found = resolver.resolve(host, std::to_string(port), tcp::resolver::passive, ec);
  if (ec || found.empty()) {
    *err = ec ? ec.message() : "no address";
    return -1;
  }
  tcp::endpoint at = found.begin()->endpoint();
  tcp::acceptor& a = impl_->acceptor;
  a.open(at.protocol(), ec);
  if (!ec) a.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(at, ec);
  // The kernel's largest queue: a burst of connections waits there for accept
  // instead of being turned away.
  if (!ec) a.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    *err = ec.message();
    beast::error_code ignored;
    a.close(ignored);
    return -1;
  }
  impl_->listening = true;
  return a.local_endpoint().port();
}

void HttpServer::run() {
  Impl& s = *impl_;
  auto work = net::make_work_guard(s.io);
  s.accept();
  std::vector<std::thread> threads;
  for (int i = 0; i < kNetworkThreads; ++i)
    threads.emplace_back([&] {
      // What throws on a connection's strand ends that connection's step,
      // never the server.
      for (;;) {
        try {
          s.io.run();
          return;
        } catch (const std::exception& e) {
          std::fprintf(stderr, "a connection failed: %s\n", e.what());
        }
      }
    });

  std::unique_lock lock(s.mu);
  s.changed.wait(lock, [&] { return s.stopRequested; });
  lock.unlock();

  // Stop accepting, answer what was received, then end.
  s.engine.stopping = true;
  net::post(s.acceptor.get_executor(), [&] { s.drainAndClose(); });
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::lock_guard engineLock(s.engine.mu);
    for (auto& weak : s.engine.alive)
      if (auto c = weak.lock()) open.push_back(std::move(c));
  }
  for (auto& c : open) c->requestStop();
  open.clear();

  auto deadline = std::chrono::steady_clock::now() + s.engine.limits.drain;
  lock.lock();
  s.changed.wait_until(lock, deadline, [&] { return !s.listening; });
  lock.unlock();
  {
    std::unique_lock engineLock(s.engine.mu);
    s.engine.changed.wait_until(engineLock, deadline, [&] { return s.engine.alive.empty(); });
  }
  work.reset();
  s.io.stop();
  for (auto& t : threads) t.join();
  // A handler still at work after the drain is let finish; queued ones are dropped.
  s.engine.api.stop();
  s.engine.pages.stop();
  s.engine.api.join();
  s.engine.pages.join();
}

void HttpServer::stop() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopRequested = true;
  }
  impl_->changed.notify_all();
}

}  // namespace server
