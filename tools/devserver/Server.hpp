#pragma once
// The routes of the dev server: the account API both programs talk to, the
// dashboard's download document, and the /__control/ routes through which
// tests steer it (faults, extra accounts) and read back what it received.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <string>

#include "tools/devserver/Faults.hpp"
#include "tools/devserver/Store.hpp"

namespace devserver {

struct Latest {
  std::string version = "0.0.0";
  std::string url = "/downloads";
};

class Server {
 public:
  Server(Store& store, Faults& faults, Latest latest, bool quiet);
  httplib::Server& http() { return http_; }

 private:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  // Wraps an API route: logs the request, then applies the first matching fault.
  Handler api(Handler inner);
  void record(const httplib::Request& req);
  // The account named by the Authorization header, or a 401 already written.
  std::optional<Account> authorize(const httplib::Request& req, httplib::Response& res);

  void upload(const httplib::Request& req, httplib::Response& res);
  void currentUser(const httplib::Request& req, httplib::Response& res);
  void profile(const httplib::Request& req, httplib::Response& res);
  void today(const httplib::Request& req, httplib::Response& res);
  void latest(const httplib::Request& req, httplib::Response& res);
  void routeControl();

  Store& store_;
  Faults& faults_;
  httplib::Server http_;
  std::mutex mu_;  // guards latest_ and requests_
  Latest latest_;
  nlohmann::json requests_ = nlohmann::json::array();
};

}  // namespace devserver
