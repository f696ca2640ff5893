#include "tools/devserver/Controls.hpp"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <ctime>

#include "server/JsonReply.hpp"
#include "server/Secrets.hpp"

namespace devserver {
namespace {

using server::sendError;
using server::sendJson;

using json = nlohmann::json;

int portOf(const sockaddr_storage& addr) {
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
  if (addr.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
  return -1;
}

// A handler only fills in a Response and cannot abort its connection, so find the
// socket by its two ports among our descriptors and shut it down; the answer
// written afterwards goes nowhere and the client sees the connection close.
void dropConnection(const httplib::Request& req) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    int fd = std::atoi(entry->d_name);
    if (fd <= 2) continue;
    sockaddr_storage local{}, peer{};
    socklen_t localLen = sizeof local, peerLen = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
      continue;
    if (portOf(local) == req.local_port && portOf(peer) == req.remote_port) {
      shutdown(fd, SHUT_RDWR);
      break;
    }
  }
  closedir(dir);
}

json headersOf(const httplib::Request& req) {
  json headers = json::object();
  for (const auto& [name, value] : req.headers) {
    // Names under which an HTTP engine may file the two addresses: not the client's.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
        name == "LOCAL_PORT")
      continue;
    if (headers.contains(name))
      headers[name] = headers[name].get<std::string>() + ", " + value;
    else
      headers[name] = value;
  }
  return headers;
}

template <class T>
T field(const json& j, const char* key, T fallback) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return fallback;
  return it->get<T>();
}

}  // namespace

Controls::Controls(server::Storage& storage, Faults& faults) : storage_(storage), faults_(faults) {}

server::Wrap Controls::wrap() {
  return [this](server::Handler inner) -> server::Handler {
    return [this, inner](const httplib::Request& req, httplib::Response& res) {
      record(req);
      std::optional<Fault> fault = faults_.take(req.path);
      if (fault) {
        if (fault->delayMs > 0 && !faults_.sleep(fault->delayMs)) {
          dropConnection(req);  // shutting down: do not hold the client any longer
          return;
        }
        if (fault->close) {
          dropConnection(req);
          return;
        }
        if (fault->status != 0) {
          res.status = fault->status;
          res.set_content(fault->body, fault->contentType);
          return;
        }
      }
      inner(req, res);
    };
  };
}

void Controls::record(const httplib::Request& req) {
  json entry = {{"method", req.method},
                {"path", req.path},
                {"target", req.target},
                {"headers", headersOf(req)},
                {"body", req.body}};
  std::lock_guard lock(mu_);
  requests_.push_back(std::move(entry));
}

bool Controls::putAccount(const Account& account, std::string* err) {
  std::string hash = server::secretHash(account.key);
  {
    std::lock_guard lock(mu_);
    keys_[hash] = account.key;
  }
  int64_t id = 0;
  if (auto caller = storage_.callerByKey(hash)) {
    id = caller->user.id;
    if (!storage_.setEmail(id, account.email)) {
      *err = "cannot change the account's e-mail";
      return false;
    }
  } else if (auto user = storage_.userByEmail(account.email)) {
    id = user->id;
  } else if (storage_.createUser(account.email, "", &id) != server::Outcome::ok) {
    *err = "cannot add the account " + account.email;
    return false;
  }
  if (!storage_.callerByKey(hash) &&
      !storage_.addKey(id, hash, account.key.substr(0, 4), std::time(nullptr))) {
    *err = "cannot add the key";
    return false;
  }
  if (storage_.setName(id, account.name) == server::Outcome::failed) {
    *err = "cannot set the name";
    return false;
  }
  return true;
}

void Controls::route(server::Router& http, server::Api& api) {
  // Every control route answers 400 with the reason when its body is unusable.
  auto withBody = [](std::function<void(const json&, httplib::Response&)> f) {
    return [f](const httplib::Request& req, httplib::Response& res) {
      json body = json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
      if (!body.is_object()) return sendError(res, 400, "the body is not a JSON object");
      try {
        f(body, res);
      } catch (const json::exception& e) {
        sendError(res, 400, e.what());
      }
    };
  };
  http.Post("/__control/fault", withBody([this](const json& b, httplib::Response& res) {
              Fault f;
              f.count = field(b, "count", 1);
              f.path = field(b, "path", std::string());
              f.delayMs = field(b, "delay_ms", 0);
              f.close = field(b, "close", false);
              f.status = field(b, "status", 0);
              std::string piece = field(b, "body", std::string());
              for (int i = field(b, "body_repeat", 1); i > 0; --i) f.body += piece;
              f.contentType = field(b, "content_type", std::string("application/json"));
              faults_.add(std::move(f));
              sendJson(res, 200, json::object());
            }));
  http.Post("/__control/account", withBody([this](const json& b, httplib::Response& res) {
              Account a{field(b, "key", std::string()), field(b, "email", std::string()),
                        field(b, "name", std::string())};
              std::string err;
              if (a.key.empty()) return sendError(res, 400, "an account needs a key");
              if (!putAccount(a, &err)) return sendError(res, 500, err);
              sendJson(res, 200, json::object());
            }));
  http.Post("/__control/latest", withBody([&api](const json& b, httplib::Response& res) {
              server::Latest l = api.latest();
              l.version = field(b, "version", l.version);
              l.url = field(b, "url", l.url);
              api.setLatest(l);
              sendJson(res, 200, json::object());
            }));
  http.Post("/__control/reset", [this](const httplib::Request&, httplib::Response& res) {
    faults_.clear();
    storage_.clearHeartbeats();
    {
      std::lock_guard lock(mu_);
      requests_ = json::array();
    }
    sendJson(res, 200, json::object());
  });
  http.Get("/__control/requests", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mu_);
    sendJson(res, 200, requests_);
  });
  http.Get("/__control/heartbeats", [this](const httplib::Request&, httplib::Response& res) {
    json rows = storage_.heartbeats();
    json out = json::array();
    std::lock_guard lock(mu_);
    for (auto& r : rows) {
      auto it = keys_.find(r["key_hash"].get<std::string>());
      out.push_back({{"key", it == keys_.end() ? "" : it->second},
                     {"device", std::move(r["device"])},
                     {"row", std::move(r["row"])}});
    }
    sendJson(res, 200, out);
  });
}

}  // namespace devserver
