#pragma once
// What answers each request: routes by method and exact path, each with the
// lane of workers it runs on, the largest body it takes, and an optional
// check made from the head alone, before any of the body is read. Handlers
// keep cpp-httplib's Request and Response, which the HTTP engine fills and
// sends. Every answer, a handler's or a refusal, passes through `finish`.

#include <httplib.h>

#include <functional>
#include <map>
#include <string>
#include <utility>

namespace server {

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
// Lets the test controls see and steer every API request before it is answered.
using Wrap = std::function<Handler(Handler)>;
// Judges a request by its head (the body is still unread and empty): false
// with the refusal written into the response, and the body is never read.
using Admit = std::function<bool(const httplib::Request&, httplib::Response&)>;

// Each lane has workers of its own, so that slow page work never holds up an
// upload and uploads never hold up a page.
enum class Lane { api, pages };

struct RouteOptions {
  Lane lane = Lane::api;
  // A form or a profile is a few hundred bytes; uploads set their own.
  size_t maxBody = 64 << 10;
  Admit admit;
};

struct Route {
  Handler handler;
  RouteOptions options;
};

class Router {
 public:
  // Routes added from here on get `options` unless they bring their own.
  void setDefaults(RouteOptions options) { defaults_ = std::move(options); }
  const RouteOptions& defaults() const { return defaults_; }

  Router& add(const std::string& method, const std::string& path, Handler handler,
              RouteOptions options);
  Router& Get(const std::string& path, Handler h) { return add("GET", path, h, defaults_); }
  Router& Post(const std::string& path, Handler h) { return add("POST", path, h, defaults_); }
  Router& Put(const std::string& path, Handler h) { return add("PUT", path, h, defaults_); }

  // Runs after every answer: the headers every response carries, the log line.
  void setFinish(Handler finish) { finish_ = std::move(finish); }

  // The largest body any route takes.
  size_t largestBody() const;

  // The route for a request (a GET's for HEAD), or null.
  const Route* find(const std::string& method, const std::string& path) const;

  // The route's check on the head; on refusal the answer is finished.
  bool admit(const Route& route, const httplib::Request& req, httplib::Response& res) const;
  // The whole request: the handler (500 if it throws), then `finish`.
  void answer(const Route& route, const httplib::Request& req, httplib::Response& res) const;
  // An answer the engine gives on its own (404, 413, ...), finished like the rest.
  void refuse(const httplib::Request& req, httplib::Response& res, int status,
              const std::string& message) const;

 private:
  RouteOptions defaults_;
  std::map<std::pair<std::string, std::string>, Route> routes_;
  Handler finish_;
};

}  // namespace server
