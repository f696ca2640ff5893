#include "server/Server.hpp"

#include <signal.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <thread>

namespace server {
namespace {

// A 500-row upload is some 300 KB; anything beyond this is not one of ours.
constexpr size_t kMaxBody = 16 << 20;

}  // namespace

Server::Server(Storage& storage, Latest latest, RequestLog log, const Wrap& wrap)
    : storage_(storage), api_(storage, std::move(latest)), web_(storage) {
  http_.set_payload_max_length(kMaxBody);
  // An answer goes out as two writes (head, then body); with Nagle on, the
  // body waits for the client's delayed ACK of the head, some 40 ms a request.
  http_.set_tcp_nodelay(true);
  // The path only: a query or a body may hold what must never reach a log.
  if (log != RequestLog::none)
    http_.set_logger([log](const httplib::Request& req, const httplib::Response& res) {
      if (log == RequestLog::all || res.status >= 400)
        std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
    });
  http_.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content("{\"error\":\"internal error\"}", "application/json");
      });
  http_.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "same-origin");
    if (res.get_header_value("Content-Type").rfind("text/html", 0) == 0) {
      res.set_header("X-Frame-Options", "DENY");
      res.set_header("Content-Security-Policy",
                     "default-src 'none'; style-src 'unsafe-inline'; img-src 'self' data:; "
                     "form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
    }
  });
  api_.route(http_, wrap);
  web_.route(http_);
  http_.Get("/api/v1/server",
            [this](const httplib::Request&, httplib::Response& res) { serverInfo(res); });
}

void Server::enableLocalAccount(const std::string& secret, LocalAccount::Clock clock) {
  local_ = std::make_unique<LocalAccount>(storage_, secret, std::move(clock));
  local_->route(http_);
  http_.Get("/login/once", [this](const httplib::Request& req, httplib::Response& res) {
    web_.logInOnce(req, res);
  });
}

void Server::serverInfo(httplib::Response& res) const {
  nlohmann::json info = {
      {"server", "vanto-server"}, {"version", VANTO_VERSION}, {"local", local_ != nullptr}};
  res.set_content(info.dump(), "application/json");
}

int serve(httplib::Server& http, const std::string& host, int port, const char* program,
          const std::function<void()>& stopping) {
  // Signals are taken by one thread with sigwait, so stopping the server never
  // runs inside a signal handler; every other thread inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  int bound = port == 0 ? http.bind_to_any_port(host.c_str())
                        : (http.bind_to_port(host.c_str(), port) ? port : -1);
  if (bound < 0) {
    std::fprintf(stderr, "%s: cannot listen on %s:%d\n", program, host.c_str(), port);
    return 1;
  }
  std::printf("%d\n", bound);
  std::fflush(stdout);

  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    if (stopping) stopping();
    http.stop();
  });
  bool ok = http.listen_after_bind();
  // Wake the stopper if the server ended on its own.
  kill(getpid(), SIGTERM);
  stopper.join();
  return ok ? 0 : 1;
}

}  // namespace server
