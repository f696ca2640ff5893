#pragma once
// The account API both programs speak: bulk heartbeats, the current user, the
// profile name, today's totals for the status item, the report of a range
// of days (the dashboard's export), and the latest version
// document. Every account route answers 401 unless the key names an account,
// and answers only from that account's rows; when the store cannot answer,
// 503 with Retry-After, never 401 or an empty answer.

#include <mutex>
#include <string>

#include "server/Router.hpp"
#include "server/Storage.hpp"

namespace server {

struct Latest {
  std::string version = "0.0.0";
  std::string url = "/downloads";
};

// The key from "Basic <base64 of the key>"; "" when the header has another form.
std::string keyFromAuthorization(const std::string& header);

class Api {
 public:
  Api(Storage& storage, Latest latest);
  // Adds the routes to `http`, each passed through `wrap` when there is one.
  void route(Router& http, const Wrap& wrap = nullptr);

  void setLatest(const Latest& latest);
  Latest latest();

 private:
  // The caller named by the Authorization header, or the refusal already
  // written: 401 for a key that names no account, 503 when the store could
  // not tell.
  std::optional<Caller> authorize(const httplib::Request& req, httplib::Response& res);

  void upload(const httplib::Request& req, httplib::Response& res);
  void currentUser(const httplib::Request& req, httplib::Response& res);
  void profile(const httplib::Request& req, httplib::Response& res);
  void today(const httplib::Request& req, httplib::Response& res);
  // The time of a range of days as the dashboard exports it (JSON or CSV).
  void report(const httplib::Request& req, httplib::Response& res);
  void latestDocument(const httplib::Request& req, httplib::Response& res);

  Storage& storage_;
  std::mutex mu_;  // guards latest_
  Latest latest_;
};

}  // namespace server
