#include "server/Router.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace server {
namespace {

void sendError(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(nlohmann::json{{"error", message}}.dump(), "application/json");
}

}  // namespace

Router& Router::add(const std::string& method, const std::string& path, Handler handler,
                    RouteOptions options) {
  routes_[{method, path}] = Route{std::move(handler), std::move(options)};
  return *this;
}

size_t Router::largestBody() const {
  size_t largest = defaults_.maxBody;
  for (const auto& [key, route] : routes_) largest = std::max(largest, route.options.maxBody);
  return largest;
}

const Route* Router::find(const std::string& method, const std::string& path) const {
  auto it = routes_.find({method, path});
  if (it != routes_.end()) return &it->second;
  // HEAD is GET without the body, which the engine leaves out.
  return method == "HEAD" ? find("GET", path) : nullptr;
}

bool Router::admit(const Route& route, const httplib::Request& req, httplib::Response& res) const {
  if (!route.options.admit) return true;
  bool ok = false;
  try {
    ok = route.options.admit(req, res);
  } catch (...) {
    sendError(res, 500, "internal error");
  }
  if (!ok && finish_) finish_(req, res);
  return ok;
}

void Router::answer(const Route& route, const httplib::Request& req, httplib::Response& res) const {
  try {
    route.handler(req, res);
  } catch (...) {
    res = httplib::Response();
    sendError(res, 500, "internal error");
  }
  if (res.status == -1) res.status = 200;
  if (finish_) finish_(req, res);
}

void Router::refuse(const httplib::Request& req, httplib::Response& res, int status,
                    const std::string& message) const {
  sendError(res, status, message);
  if (finish_) finish_(req, res);
}

}  // namespace server
