#pragma once
// One account server: the API and the pages on one router, with the headers
// every answer carries and one log line per failed request, served by
// HttpServer. The test controls of vanto-devserver wrap the API routes
// through `wrap`.

#include <functional>
#include <memory>
#include <string>

#include "server/Api.hpp"
#include "server/LocalAccount.hpp"
#include "server/Router.hpp"
#include "server/Storage.hpp"
#include "server/Web.hpp"

namespace server {

enum class RequestLog {
  errors,  // one line for every answer of 400 or above (the default)
  all,     // one line for every request
  none,
};

class Server {
 public:
  Server(Storage& storage, Latest latest, RequestLog log, const Wrap& wrap = nullptr,
         SignUp signUp = SignUp::open);
  Router& http() { return router_; }
  Api& api() { return api_; }
  // Adds the local account's routes and its one-time log-in, for a server on
  // loopback whose owner's proof is `secret`. Before serving.
  void enableLocalAccount(const std::string& secret, LocalAccount::Clock clock = nullptr);

 private:
  // GET /api/v1/server: what answers on this port, so that the app can tell a
  // vanto-server from another program holding it.
  void serverInfo(httplib::Response& res) const;

  Storage& storage_;
  Router router_;
  Api api_;
  Web web_;
  std::unique_ptr<LocalAccount> local_;
};

// Listens on host:port (0: any free port), prints the port as the first line
// of standard output, and serves until SIGINT or SIGTERM, when `stopping`
// runs; then it stops accepting, answers the requests already received and
// returns. The exit status.
int serve(const Router& router, const std::string& host, int port, const char* program,
          const std::function<void()>& stopping = nullptr);

}  // namespace server
