#pragma once
// The account of the computer's owner. A server listening on loopback lets
// the app of the same OS user make one account without e-mail or password,
// get a key for its device and a one-time log-in link for the browser. What
// proves the request comes from that user is the secret in a file only that
// user can read (LocalSecret); and it must come straight from this machine,
// never through a proxy, which could make any remote peer look local.

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <string>

#include "server/Router.hpp"
#include "server/Storage.hpp"

namespace server {

inline constexpr const char* kLocalSecretHeader = "X-Vanto-Local-Secret";

// Why `req` may not use the local routes with `secret`; "" when it may.
std::string localRefusal(const httplib::Request& req, const std::string& secret);

class LocalAccount {
 public:
  using Clock = std::function<int64_t()>;  // Unix seconds
  // How long a log-in link lasts: the app opens it in the browser at once.
  static constexpr int64_t kLinkSeconds = 60;

  LocalAccount(Storage& storage, std::string secret, Clock clock = nullptr);
  // POST /api/v1/local/account and POST /api/v1/local/login-link.
  void route(Router& http);

 private:
  void account(const httplib::Request& req, httplib::Response& res);
  void loginLink(const httplib::Request& req, httplib::Response& res);

  Storage& storage_;
  const std::string secret_;
  Clock clock_;
};

}  // namespace server
