#include "server/LocalAccount.hpp"

#include <ctime>

#include "server/JsonReply.hpp"
#include "server/Loopback.hpp"
#include "server/Secrets.hpp"

namespace server {
namespace {

using json = nlohmann::json;

// Device ids are UUIDs; anything far longer is not one of ours.
constexpr size_t kMaxDevice = 128;
// The most a host name can be (HOST_NAME_MAX is 64 on Linux; DNS allows 255).
constexpr size_t kMaxHostname = 255;

}  // namespace

std::string localRefusal(const httplib::Request& req, const std::string& secret) {
  if (!isLoopbackPeer(req.remote_addr)) return "only from this computer";
  // A reverse proxy on this machine connects from loopback for any peer; a
  // request it forwarded says so in one of these.
  if (forwarded(req)) return "not through a proxy";
  if (!req.has_header(kLocalSecretHeader)) return "the local secret is missing";
  if (!sameSecret(req.get_header_value(kLocalSecretHeader), secret))
    return "the local secret is wrong";
  return "";
}

LocalAccount::LocalAccount(Storage& storage, std::string secret, Clock clock)
    : storage_(storage), secret_(std::move(secret)), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return static_cast<int64_t>(std::time(nullptr)); };
}

void LocalAccount::route(Router& http) {
  auto guarded =
      [this](void (LocalAccount::*handler)(const httplib::Request&, httplib::Response&)) {
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
          std::string refusal = localRefusal(req, secret_);
          if (!refusal.empty()) return sendError(res, 403, refusal);
          (this->*handler)(req, res);
        };
      };
  http.Post("/api/v1/local/account", guarded(&LocalAccount::account));
  http.Post("/api/v1/local/login-link", guarded(&LocalAccount::loginLink));
}

void LocalAccount::account(const httplib::Request& req, httplib::Response& res) {
  json body = json::parse(req.body, nullptr, false);
  if (!body.is_object() || !body.contains("device") || !body["device"].is_string())
    return sendError(res, 400, "the body must be an object with a device");
  const std::string device = body["device"].get<std::string>();
  if (device.empty() || device.size() > kMaxDevice)
    return sendError(res, 400, "the device must be 1 to 128 characters");
  std::string hostname;
  if (body.contains("hostname")) {
    if (!body["hostname"].is_string() || body["hostname"].get<std::string>().size() > kMaxHostname)
      return sendError(res, 400, "the hostname must be a text of at most 255 bytes");
    hostname = body["hostname"].get<std::string>();
  }
  Found<int64_t> user = storage_.makeLocalUser();
  if (!user) return sendDatabaseUnavailable(res);
  std::string key = newKey();
  if (storage_.replaceDeviceKey(*user, device, hostname, secretHash(key), key.substr(0, 4),
                                clock_()) != Outcome::ok)
    return sendDatabaseUnavailable(res);
  Found<User> u = storage_.userById(*user);
  if (u.failed()) return sendDatabaseUnavailable(res);
  sendJson(res, 200, {{"key", key}, {"email", u ? u->email : ""}});
}

void LocalAccount::loginLink(const httplib::Request&, httplib::Response& res) {
  Found<int64_t> user = storage_.makeLocalUser();
  if (!user) return sendDatabaseUnavailable(res);
  std::string token = randomToken();
  if (storage_.addLoginToken(secretHash(token), *user, clock_() + kLinkSeconds) != Outcome::ok)
    return sendDatabaseUnavailable(res);
  sendJson(res, 200, {{"url", "/login/once?token=" + token}});
}

}  // namespace server
