#include "tools/devserver/Server.hpp"

#include <dirent.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "common/Text.hpp"
#include "tools/devserver/Heartbeats.hpp"
#include "tools/devserver/Today.hpp"

namespace devserver {
namespace {

using json = nlohmann::json;

constexpr size_t kMaxBatch = 500;
constexpr size_t kMaxBody = 16 << 20;

void sendJson(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void sendError(httplib::Response& res, int status, const std::string& message) {
  sendJson(res, status, {{"error", message}});
}

int portOf(const sockaddr_storage& addr) {
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
  if (addr.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
  return -1;
}

// cpp-httplib gives a handler no way to abort its connection, so find the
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

// The key from "Basic <base64 of the key>"; "" when the header has another form.
std::string keyFromAuthorization(const std::string& header) {
  const std::string prefix = "Basic ";
  if (!common::startsWith(header, prefix)) return "";
  std::string encoded = header.substr(prefix.size());
  if (encoded.empty() || encoded.size() % 4 != 0) return "";
  std::string decoded(encoded.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                          reinterpret_cast<const unsigned char*>(encoded.data()),
                          static_cast<int>(encoded.size()));
  if (n < 0) return "";
  // EVP_DecodeBlock counts the bytes the padding stands for; drop them.
  size_t pad = encoded.size() - common::trimChars(encoded, "=").size();
  if (encoded.front() == '=') return "";
  decoded.resize(static_cast<size_t>(n) - pad);
  return decoded;
}

json headersOf(const httplib::Request& req) {
  json headers = json::object();
  for (const auto& [name, value] : req.headers) {
    // cpp-httplib files the peer's and its own address among the headers.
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

Server::Server(Store& store, Faults& faults, Latest latest, bool quiet)
    : store_(store), faults_(faults), latest_(std::move(latest)) {
  using namespace std::placeholders;
  http_.set_payload_max_length(kMaxBody);
  // An answer goes out as two writes (head, then body); with Nagle on, the
  // body waits for the client's delayed ACK of the head, some 40 ms a request.
  http_.set_tcp_nodelay(true);
  if (!quiet)
    http_.set_logger([](const httplib::Request& req, const httplib::Response& res) {
      std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
    });
  http_.Post("/api/v1/users/current/heartbeats.bulk",
             api(std::bind(&Server::upload, this, _1, _2)));
  http_.Get("/api/v1/users/current", api(std::bind(&Server::currentUser, this, _1, _2)));
  http_.Put("/api/v1/users/current/profile", api(std::bind(&Server::profile, this, _1, _2)));
  http_.Get("/api/v1/users/current/statusbar/today", api(std::bind(&Server::today, this, _1, _2)));
  http_.Get("/downloads/latest.json", api(std::bind(&Server::latest, this, _1, _2)));
  routeControl();
}

Server::Handler Server::api(Handler inner) {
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
}

void Server::record(const httplib::Request& req) {
  json entry = {{"method", req.method},
                {"path", req.path},
                {"target", req.target},
                {"headers", headersOf(req)},
                {"body", req.body}};
  std::lock_guard lock(mu_);
  requests_.push_back(std::move(entry));
}

std::optional<Account> Server::authorize(const httplib::Request& req, httplib::Response& res) {
  std::string key = keyFromAuthorization(req.get_header_value("Authorization"));
  std::optional<Account> account;
  if (!key.empty()) account = store_.accountByKey(key);
  if (!account) sendError(res, 401, "unknown key");
  return account;
}

void Server::upload(const httplib::Request& req, httplib::Response& res) {
  auto account = authorize(req, res);
  if (!account) return;
  Batch batch;
  switch (readBatch(req.body, kMaxBatch, &batch)) {
    case BatchShape::notArray:
      return sendError(res, 400, "the body is not a JSON array");
    case BatchShape::empty:
      return sendError(res, 400, "the batch is empty");
    case BatchShape::tooLarge:
      return sendError(res, 413,
                       "at most " + std::to_string(kMaxBatch) + " heartbeats per request");
    case BatchShape::ok:
      break;
  }
  Ingested result;
  std::string err;
  if (!store_.ingest(account->key, req.get_header_value("X-Device-Id"), batch, &result, &err))
    return sendError(res, 500, err);
  json rejected = json::array();
  for (const Rejection& r : result.rejected) {
    json entry = {{"reason", r.reason}};
    if (r.id) entry["id"] = *r.id;
    rejected.push_back(std::move(entry));
  }
  sendJson(
      res, 202,
      {{"accepted", result.accepted}, {"duplicates", result.duplicates}, {"rejected", rejected}});
}

void Server::currentUser(const httplib::Request& req, httplib::Response& res) {
  auto account = authorize(req, res);
  if (!account) return;
  sendJson(res, 200, {{"data", {{"email", account->email}, {"display_name", account->name}}}});
}

void Server::profile(const httplib::Request& req, httplib::Response& res) {
  auto account = authorize(req, res);
  if (!account) return;
  json body = json::parse(req.body, nullptr, false);
  if (!body.is_object() || !body.contains("name") || !body["name"].is_string())
    return sendError(res, 400, "the body must be an object with a name");
  std::string name(common::trimSpace(body["name"].get<std::string>()));
  if (name.empty()) return sendError(res, 400, "the name must not be empty");
  if (store_.setName(account->key, name) == NameResult::taken)
    return sendError(res, 409, "that name is taken");
  sendJson(res, 200, {{"data", {{"email", account->email}, {"display_name", name}}}});
}

void Server::today(const httplib::Request& req, httplib::Response& res) {
  auto account = authorize(req, res);
  if (!account) return;
  Day day = localDay(req.get_param_value("timezone"), static_cast<int64_t>(std::time(nullptr)));
  Totals t = store_.totals(account->key, day.start, day.end);
  sendJson(res, 200,
           {{"data",
             {{"grand_total",
               {{"text", durationText(t.projectSeconds)}, {"total_seconds", t.projectSeconds}}},
              {"all", {{"text", durationText(t.allSeconds)}, {"total_seconds", t.allSeconds}}}}}});
}

void Server::latest(const httplib::Request&, httplib::Response& res) {
  std::lock_guard lock(mu_);
  sendJson(res, 200, {{"version", latest_.version}, {"url", latest_.url}});
}

void Server::routeControl() {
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
  http_.Post("/__control/fault", withBody([this](const json& b, httplib::Response& res) {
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
  http_.Post("/__control/account", withBody([this](const json& b, httplib::Response& res) {
               Account a{field(b, "key", std::string()), field(b, "email", std::string()),
                         field(b, "name", std::string())};
               std::string err;
               if (a.key.empty()) return sendError(res, 400, "an account needs a key");
               if (!store_.putAccount(a, &err)) return sendError(res, 500, err);
               sendJson(res, 200, json::object());
             }));
  http_.Post("/__control/latest", withBody([this](const json& b, httplib::Response& res) {
               std::lock_guard lock(mu_);
               latest_.version = field(b, "version", latest_.version);
               latest_.url = field(b, "url", latest_.url);
               sendJson(res, 200, json::object());
             }));
  http_.Post("/__control/reset", [this](const httplib::Request&, httplib::Response& res) {
    faults_.clear();
    store_.clearHeartbeats();
    {
      std::lock_guard lock(mu_);
      requests_ = json::array();
    }
    sendJson(res, 200, json::object());
  });
  http_.Get("/__control/requests", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mu_);
    sendJson(res, 200, requests_);
  });
  http_.Get("/__control/heartbeats", [this](const httplib::Request&, httplib::Response& res) {
    sendJson(res, 200, store_.heartbeats());
  });
}

}  // namespace devserver
