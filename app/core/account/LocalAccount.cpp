#include "app/core/account/LocalAccount.hpp"

#include <nlohmann/json.hpp>

#include "app/core/account/Keys.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"

namespace app {
namespace {

using json = nlohmann::json;

std::string textMember(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

std::optional<std::string> readLocalSecret(const std::string& path) {
  std::string text, err;
  if (!common::readFile(path, &text, &err)) return std::nullopt;
  std::string secret(common::trimSpace(text));
  if (secret.size() != 64) return std::nullopt;
  for (char c : secret)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  return secret;
}

void LocalAccount::post(const char* path, std::string body,
                        std::function<void(LocalAnswer, const std::string&)> answered) {
  auto secret = readLocalSecret(secretPath_);
  if (!secret) {
    answered({std::nullopt, "", "this computer's server keeps no secret at " + secretPath_}, "");
    return;
  }
  HttpRequest request;
  request.method = "POST";
  request.url = serverURL_ + path;
  request.headers = {{"Content-Type", "application/json"},
                     {"User-Agent", "vanto.zarn/" + appVersion()},
                     {"X-Vanto-Local-Secret", *secret}};
  request.body = std::move(body);
  std::string url = serverURL_;
  http_.send(std::move(request), [answered = std::move(answered), url](HttpResponse response) {
    if (response.transportError) {
      answered({std::nullopt, "", "server unreachable at " + url}, "");
      return;
    }
    if (response.status != 200) {
      json body = json::parse(response.body, nullptr, false);
      std::string reason = body.is_object() ? textMember(body, "error") : "";
      answered({std::nullopt, "",
                "this computer's server refused (HTTP " + std::to_string(response.status) +
                    (reason.empty() ? ")" : ": " + reason + ")")},
               "");
      return;
    }
    answered({}, response.body);
  });
}

void LocalAccount::makeKey(std::function<void(LocalAnswer)> done) {
  json body = {{"device", deviceID(paths_)}, {"hostname", platform_.hostName()}};
  post(kLocalAccountPath, body.dump(-1, ' ', false, json::error_handler_t::replace),
       [done = std::move(done)](LocalAnswer answer, const std::string& text) {
         if (!answer.error.empty()) return done(std::move(answer));
         json obj = json::parse(text, nullptr, false);
         std::string key = obj.is_object() ? textMember(obj, "key") : "";
         if (!isPlausibleKey(key))
           return done({std::nullopt, "", "this computer's server sent no key"});
         done({key, textMember(obj, "email"), ""});
       });
}

void LocalAccount::loginLink(std::function<void(LocalAnswer)> done) {
  std::string base = serverURL_;
  post(kLocalLoginLinkPath, "{}",
       [done = std::move(done), base](LocalAnswer answer, const std::string& text) {
         if (!answer.error.empty()) return done(std::move(answer));
         json obj = json::parse(text, nullptr, false);
         std::string path = obj.is_object() ? textMember(obj, "url") : "";
         // Only a path on this server: the link must not lead anywhere else.
         if (path.size() < 2 || path[0] != '/' || path[1] == '/')
           return done({std::nullopt, "", "this computer's server sent no log-in link"});
         done({base + path, "", ""});
       });
}

}  // namespace app
