#pragma once
// One account server: the API and the pages on one httplib server, with the
// headers every answer carries and one log line per failed request. The
// test controls of vanto-devserver wrap the API routes through `wrap`.

#include <httplib.h>

#include <functional>
#include <string>

#include "server/Api.hpp"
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
  httplib::Server& http() { return http_; }
  Api& api() { return api_; }

 private:
  httplib::Server http_;
  Api api_;
  Web web_;
};

// Listens on host:port (0: any free port), prints the port as the first line
// of standard output, and serves until SIGINT or SIGTERM, when `stopping`
// runs before the server finishes the requests under way. The exit status.
int serve(httplib::Server& http, const std::string& host, int port, const char* program,
          const std::function<void()>& stopping = nullptr);

}  // namespace server
