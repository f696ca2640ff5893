#include "server/Server.hpp"

#include <signal.h>
#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <thread>

#include "server/HttpServer.hpp"

namespace server {
namespace {

// Descriptors kept back from the connections for the store, the log and the like.
constexpr rlim_t kReservedFiles = 64;

// Every connection is a descriptor: take all the process may have, and fit
// the connection limit to it.
size_t connectionRoom(size_t wanted) {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return wanted;
  if (files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur == RLIM_INFINITY) return wanted;
  rlim_t room =
      files.rlim_cur > 2 * kReservedFiles ? files.rlim_cur - kReservedFiles : files.rlim_cur / 2;
  return std::min<size_t>(wanted, room);
}

}  // namespace

Server::Server(Storage& storage, Latest latest, RequestLog log, const Wrap& wrap, SignUp signUp)
    : storage_(storage), api_(storage, std::move(latest)), web_(storage, signUp) {
  router_.setFinish([log](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "same-origin");
    if (res.get_header_value("Content-Type").rfind("text/html", 0) == 0) {
      res.set_header("X-Frame-Options", "DENY");
      res.set_header("Content-Security-Policy",
                     "default-src 'none'; style-src 'unsafe-inline'; img-src 'self' data:; "
                     "form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
    }
    // The path only: a query or a body may hold what must never reach a log.
    if (log == RequestLog::all || (log == RequestLog::errors && res.status >= 400))
      std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
  });
  const RouteOptions general = router_.defaults();
  api_.route(router_, wrap);
  // Pages get workers of their own: a long report never holds up an upload.
  router_.setDefaults({Lane::pages, general.maxBody, nullptr});
  web_.route(router_);
  router_.setDefaults(general);
  router_.Get("/api/v1/server",
              [this](const httplib::Request&, httplib::Response& res) { serverInfo(res); });
}

void Server::enableLocalAccount(const std::string& secret, LocalAccount::Clock clock) {
  local_ = std::make_unique<LocalAccount>(storage_, secret, std::move(clock));
  local_->route(router_);
  const RouteOptions general = router_.defaults();
  router_.setDefaults({Lane::pages, general.maxBody, nullptr});
  router_.Get("/login/once", [this](const httplib::Request& req, httplib::Response& res) {
    web_.logInOnce(req, res);
  });
  router_.setDefaults(general);
}

void Server::serverInfo(httplib::Response& res) const {
  nlohmann::json info = {
      {"server", "vanto-server"}, {"version", VANTO_VERSION}, {"local", local_ != nullptr}};
  res.set_content(info.dump(), "application/json");
}

int serve(const Router& router, const std::string& host, int port, const char* program,
          const std::function<void()>& stopping) {
  // Signals are taken by one thread with sigwait, so stopping the server never
  // runs inside a signal handler; every other thread inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  HttpLimits limits;
  limits.maxConnections = connectionRoom(limits.maxConnections);
  HttpServer http(router, limits);
  std::string err;
  int bound = http.bind(host, port, &err);
  if (bound < 0) {
    std::fprintf(stderr, "%s: cannot listen on %s:%d: %s\n", program, host.c_str(), port,
                 err.c_str());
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
  http.run();
  stopper.join();
  return 0;
}

}  // namespace server
