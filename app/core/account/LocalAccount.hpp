#pragma once
// This computer's account on the local vanto-server, reached without a
// password: the server gives its key and one-time log-in links only to
// whoever can read the secret it keeps in its data folder (mode 0600), which
// on this machine is the user who runs it. The secret is read afresh for
// every request and never logged.

#include <functional>
#include <optional>
#include <string>

#include "app/core/Paths.hpp"
#include "app/core/account/HttpClient.hpp"
#include "app/platform/Platform.hpp"

namespace app {

inline constexpr const char* kLocalAccountPath = "/api/v1/local/account";
inline constexpr const char* kLocalLoginLinkPath = "/api/v1/local/login-link";

// What the server answered; `value` is the key or the log-in URL, none on
// failure, and then `error` says why in words for the wizard.
struct LocalAnswer {
  std::optional<std::string> value;
  std::string email;  // the account's, for the key; may be empty
  std::string error;
};

// The secret of a well-formed secret file (64 hexadecimal characters after
// trimming); none otherwise.
std::optional<std::string> readLocalSecret(const std::string& path);

class LocalAccount {
 public:
  // `serverURL` is this computer's server; `secretPath` its secret file.
  LocalAccount(HttpClient& http, Platform& platform, const AppPaths& paths, std::string serverURL,
               std::string secretPath)
      : http_(http),
        platform_(platform),
        paths_(paths),
        serverURL_(std::move(serverURL)),
        secretPath_(std::move(secretPath)) {}

  // Creates or reuses the local account and makes a key for this device.
  void makeKey(std::function<void(LocalAnswer)> done);
  // A one-time link that logs the browser in, as a full URL.
  void loginLink(std::function<void(LocalAnswer)> done);

 private:
  void post(const char* path, std::string body,
            std::function<void(LocalAnswer, const std::string& body)> answered);

  HttpClient& http_;
  Platform& platform_;
  const AppPaths& paths_;
  std::string serverURL_, secretPath_;
};

}  // namespace app
